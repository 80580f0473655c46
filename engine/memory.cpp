/*
 * Wraps GlobalAlloc with a zero-filled 16-byte guard before and after each block; freeBlock steps
 * back over the front guard.
 */
#include "engine/memory.h"

#include "platform/win32.h"

namespace vellamorn {

namespace {
constexpr std::size_t kGuardBytes = 16;
}

void* allocZeroed(std::size_t bytes) {
  auto* block = static_cast<unsigned char*>(GlobalAlloc(GMEM_ZEROINIT, bytes + 2 * kGuardBytes));
  return block + kGuardBytes;
}

void freeBlock(void* block) {
  GlobalFree(static_cast<unsigned char*>(block) - kGuardBytes);
}

}  // namespace vellamorn
