// What the allocator throws when the system refuses a block, and how much it
// holds: for a program to say how much memory its instruments asked for.
#pragma once

#include <cstddef>
#include <new>

namespace vellamorn {

// Thrown by allocZeroed: the bytes its blocks held at that moment and the
// refused one came to together.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::size_t askedBytes) : askedBytes_(askedBytes) {}
  const char* what() const noexcept override { return "not enough memory"; }
  std::size_t askedBytes() const { return askedBytes_; }

 private:
  std::size_t askedBytes_ = 0;
};

// Bytes in the blocks allocZeroed has handed out and not had back.
std::size_t heldBytes();

}  // namespace vellamorn
