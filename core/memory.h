// The synthesizer's allocator for sample arrays and tables: zero-filled
// blocks with guard bytes on both sides, so that an interpolator reading a
// few samples past an end reads silence. Objects are made with new and own
// the arrays they take from here. It counts its calls, so that a test can
// prove that rendering never allocates.
#pragma once

#include <cstddef>

namespace vellamorn {

// A zero-filled area of `bytes` bytes, aligned to 16, with 16 zero bytes in
// front of it and at least 16 behind it. Throws OutOfMemory
// (core/out_of_memory.h) when the system has none to give.
void* allocZeroed(std::size_t bytes);

// Returns a block that allocZeroed handed out; null is ignored.
void freeBlock(void* block);

// How many blocks allocZeroed has handed out since the program started.
std::size_t allocationCount();

// `count` zero-filled values of T from allocZeroed, returned when the holder
// goes out of scope: the work arrays of a table's build.
template <class T>
class ZeroedArray {
 public:
  explicit ZeroedArray(std::size_t count) : data_(static_cast<T*>(allocZeroed(sizeof(T) * count))) {}
  ~ZeroedArray() { freeBlock(data_); }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T* get() const { return data_; }

 private:
  T* data_ = nullptr;
};

}  // namespace vellamorn
