// The engine's allocator: every object and array of the synthesizer comes from
// zero-filled blocks of the global heap and lives until the process ends.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace vellamorn {

// A zero-filled area of `bytes` bytes with 16 zero bytes in front of it and at
// least 16 behind it.
void* allocZeroed(std::size_t bytes);

// Returns a block that allocZeroed handed out.
void freeBlock(void* block);

// Constructs a T in place in a fresh zero-filled block, so that fields its
// constructor leaves alone start at zero.
template <class T, class... Args>
T* createZeroed(Args&&... args) {
  static_assert(alignof(T) <= 16, "allocZeroed aligns to 16 bytes");
  return new (allocZeroed(sizeof(T))) T(std::forward<Args>(args)...);
}

}  // namespace vellamorn
