/*
 * Owns and grows the buffer's two arrays. init drops any earlier arrays, so its reserve always
 * allocates fresh zeroed ones.
 */
#include "dsp/fft_buffer.h"

#include <cstring>

#include "core/memory.h"

namespace vellamorn {

void FftBuffer::release() {
  freeBlock(data);
  freeBlock(work);
  data = nullptr;
  work = nullptr;
  capacity = 0;
}

void FftBuffer::init(std::int32_t complexCount) {
  release();
  n = complexCount;
  reserve(2 * complexCount);
}

void FftBuffer::reserve(std::int32_t doubles) {
  if (capacity >= doubles) return;
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(doubles);
  auto* newData = static_cast<double*>(allocZeroed(bytes));
  auto* newWork = static_cast<double*>(allocZeroed(bytes));
  if (data != nullptr) {
    // Only the old capacity is copied, so the grown tail stays zeroed. work is replaced by a fresh
    // zeroed array without its old contents.
    std::memcpy(newData, data, sizeof(double) * static_cast<std::size_t>(capacity));
    freeBlock(data);
  }
  freeBlock(work);
  data = newData;
  work = newWork;
  capacity = doubles;
}

}  // namespace vellamorn
