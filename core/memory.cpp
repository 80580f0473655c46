#include "core/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/out_of_memory.h"

namespace vellamorn {

namespace {
constexpr std::size_t kGuardBytes = 16;
// In front of the front guard: the size of the area, so that a returned
// block can be taken off the bytes held.
constexpr std::size_t kHeaderBytes = 16;
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> held{0};
}  // namespace

void* allocZeroed(std::size_t bytes) {
  // calloc aligns to 16 on every platform we build for, so the area after
  // the header and the front guard keeps that alignment.
  constexpr std::size_t kExtra = kHeaderBytes + 2 * kGuardBytes;
  auto* block = bytes > SIZE_MAX - kExtra ? nullptr : static_cast<unsigned char*>(std::calloc(1, bytes + kExtra));
  if (block == nullptr) {
    const std::size_t holding = held.load(std::memory_order_relaxed);
    throw OutOfMemory(bytes > SIZE_MAX - holding ? SIZE_MAX : holding + bytes);
  }
  std::memcpy(block, &bytes, sizeof bytes);
  allocations.fetch_add(1, std::memory_order_relaxed);
  held.fetch_add(bytes, std::memory_order_relaxed);
  return block + kHeaderBytes + kGuardBytes;
}

void freeBlock(void* block) {
  if (block == nullptr) return;
  unsigned char* const start = static_cast<unsigned char*>(block) - kGuardBytes - kHeaderBytes;
  std::size_t bytes = 0;
  std::memcpy(&bytes, start, sizeof bytes);
  held.fetch_sub(bytes, std::memory_order_relaxed);
  std::free(start);
}

std::size_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

std::size_t heldBytes() { return held.load(std::memory_order_relaxed); }

}  // namespace vellamorn
