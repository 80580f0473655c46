#include "core/memory.h"

#include <atomic>
#include <cstdlib>

namespace vellamorn {

namespace {
constexpr std::size_t kGuardBytes = 16;
std::atomic<std::size_t> allocations{0};
}  // namespace

void* allocZeroed(std::size_t bytes) {
  // calloc aligns to 16 on every platform we build for, so the area after
  // the front guard keeps that alignment.
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes + 2 * kGuardBytes));
  if (block == nullptr) throw std::bad_alloc();
  allocations.fetch_add(1, std::memory_order_relaxed);
  return block + kGuardBytes;
}

void freeBlock(void* block) {
  if (block == nullptr) return;
  std::free(static_cast<unsigned char*>(block) - kGuardBytes);
}

std::size_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace vellamorn
