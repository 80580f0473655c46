/*
 * Saves state by appending bytes to `data_` and loads it by reading them back from `at_`, so a
 * load must make the same calls in the same order as the save. Sample arrays go in runs of 256,
 * each led by a one-byte tag, and a run whose bits are all zero keeps only its tag. A read past
 * the end sets `overrun_`, and from then on every read leaves its destination untouched.
 */
#include "core/state_archive.h"

#include <algorithm>

namespace vellamorn {

namespace {

// Samples per run that is kept either whole or as "all +0".
constexpr std::size_t kRun = 256;
constexpr unsigned char kZeroRun = 0;
constexpr unsigned char kStoredRun = 1;

template <class T>
bool allZeroBits(const T* data, std::size_t count) {
  // Bit for bit: -0 and the denormal noise are kept as they are.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  unsigned char any = 0;
  for (std::size_t i = 0; i < count * sizeof(T); ++i) any |= bytes[i];
  return any == 0;
}

}  // namespace

void StateArchive::bytes(void* data, std::size_t size) {
  if (!loading_) {
    const auto* p = static_cast<const unsigned char*>(data);
    data_.insert(data_.end(), p, p + size);
    return;
  }
  // Written as `size > data_.size() - at_` so that `at_ + size` can never wrap.
  if (overrun_ || size > data_.size() - at_) {
    overrun_ = true;
    return;
  }
  std::memcpy(data, data_.data() + at_, size);
  at_ += size;
}

template <class T>
void StateArchive::samples(T* data, std::size_t count) {
  // For example, 600 samples go as runs of 256, 256 and 88, each after its own tag.
  for (std::size_t from = 0; from < count; from += kRun) {
    const std::size_t n = std::min(kRun, count - from);
    unsigned char tag = kStoredRun;
    if (!loading_) {
      tag = allZeroBits(data + from, n) ? kZeroRun : kStoredRun;
      data_.push_back(tag);
    } else {
      bytes(&tag, 1);
      if (overrun_) return;
    }
    if (tag == kZeroRun) {
      // A zero run has no payload, so loading rebuilds it from the tag alone.
      if (loading_) std::fill(data + from, data + from + n, T{});
    } else {
      bytes(data + from, n * sizeof(T));
    }
  }
}

void StateArchive::floats(float* data, std::size_t count) { samples(data, count); }
void StateArchive::doubles(double* data, std::size_t count) { samples(data, count); }

void StateArchive::ringWindow(float* ring, std::int32_t mask, std::int32_t end, std::int32_t count) {
  const auto size = static_cast<std::size_t>(mask) + 1;
  const auto n = static_cast<std::size_t>(count < 0 ? 0 : count) < size ? static_cast<std::size_t>(count) : size;
  // For example, mask 7, end 3, count 5 gives n 5, start 6 and first 2: ring[6..7], then
  // ring[0..2].
  const std::size_t start = (static_cast<std::size_t>(end) + size - n) & static_cast<std::size_t>(mask);
  const std::size_t first = std::min(n, size - start);
  floats(ring + start, first);
  floats(ring, n - first);
}

void StateArchive::buffer(SampleBuffer& buffer, std::int32_t frames) {
  for (std::int32_t c = 0; c < buffer.channels; ++c) {
    // Takes `frames` from the caller because `buffer.frames` is only loaded after the samples.
    if (buffer.data[c]) floats(buffer.data[c], static_cast<std::size_t>(frames));
  }
  value(buffer.frames);
  value(buffer.step);
  value(buffer.stepShift);
  value(buffer.endValue);
}

}  // namespace vellamorn
