// The state of a running synthesizer as bytes, so that it can be kept and
// put back: one function per class names every member that changes as it
// renders, and the same function both writes (saving) and overwrites
// (loading) them, so the two can never disagree on the order. What is built
// once and never changes (tables, connections, buffers' sizes) is left out:
// a state is loaded into an object built from the same song, which has it
// already.
//
// Large arrays of samples are mostly silence in a song's quiet channels, so
// runs of zero are kept as a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/sample_buffer.h"

namespace vellamorn {

class StateArchive {
 public:
  // Empties the archive for a save pass.
  void beginSave() {
    data_.clear();
    loading_ = false;
    at_ = 0;
    overrun_ = false;
  }
  // Rewinds it for a load pass over what was saved.
  void beginLoad() {
    loading_ = true;
    at_ = 0;
    overrun_ = false;
  }
  bool loading() const { return loading_; }

  // A member that holds no pointer or owned memory (numbers, flags, plain
  // structs and arrays of them): its bytes as they are.
  template <class T>
  void value(T& x) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
    bytes(&x, sizeof x);
  }
  void bytes(void* data, std::size_t size);
  // `count` floats (or doubles) of an array, with runs of +0 kept as a count.
  void floats(float* data, std::size_t count);
  void doubles(double* data, std::size_t count);
  // The `count` samples of a ring of `mask + 1` that come before position
  // `end`, in the ring's order, kept as floats keeps them.
  void ringWindow(float* ring, std::int32_t mask, std::int32_t end, std::int32_t count);
  // A buffer's first `frames` frames of every channel it has, and its
  // control-rate fields.
  void buffer(SampleBuffer& buffer, std::int32_t frames);
  void buffer(SampleBuffer& buffer) { this->buffer(buffer, buffer.frames); }

  // Bytes saved.
  std::size_t size() const { return data_.size(); }
  // After a load pass: whether it read exactly what the save pass wrote.
  bool intact() const { return !overrun_ && at_ == data_.size(); }
  // Gives back the capacity a smaller save left unused.
  void shrink() { data_.shrink_to_fit(); }

 private:
  template <class T>
  void samples(T* data, std::size_t count);

  std::vector<unsigned char> data_;
  std::size_t at_ = 0;  // the next byte a load reads
  bool loading_ = false;
  bool overrun_ = false;  // a load asked for more than was saved
};

}  // namespace vellamorn
