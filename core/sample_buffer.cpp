#include "core/sample_buffer.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/numeric.h"

namespace vellamorn {

void SampleBuffer::release() {
  if (owned) {
    for (float*& d : data) {
      freeBlock(d);
      d = nullptr;
    }
  }
  data[0] = data[1] = nullptr;
  owned = false;
  channels = 0;
  frames = 0;
}

void SampleBuffer::init(int channelCount, int frameCount) {
  release();
  channels = channelCount;
  frames = frameCount;
  // Read as a control signal before its owner publishes one, a new buffer
  // has one point per frame, so valueAt never divides by a zero step.
  step = 1;
  stepShift = 0;
  owned = true;
  data[0] = data[1] = nullptr;
  for (int c = 0; c < channels; ++c) {
    data[c] = static_cast<float*>(allocZeroed(sizeof(float) * static_cast<std::size_t>(frames)));
  }
}

void SampleBuffer::viewOf(float* samples, int length) {
  release();
  data[0] = samples;
  data[1] = nullptr;
  channels = 1;
  frames = length;
  owned = false;
}

void SampleBuffer::clear() {
  for (int c = 0; c < channels; ++c) {
    std::memset(data[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
  }
}

void SampleBuffer::copyTo(SampleBuffer& dst) const {
  for (int c = 0; c < channels; ++c) {
    std::memcpy(dst.data[c], data[c], sizeof(float) * static_cast<std::size_t>(frames));
  }
}

void SampleBuffer::addTo(SampleBuffer& dst) const {
  for (int c = 0; c < channels; ++c) {
    const float* src = data[c];
    float* out = dst.data[c];
    for (int j = 0; j < frames; ++j) out[j] = out[j] + src[j];
  }
}

void SampleBuffer::fadeOut() {
  const float perFrame = 1.0f / static_cast<float>(frames - 1);
  for (int c = 0; c < channels; ++c) {
    float* x = data[c];
    for (int j = 0; j < frames; ++j) x[j] = x[j] * (static_cast<float>(frames - 1 - j) * perFrame);
  }
}

void SampleBuffer::addDenormalNoise(std::uint32_t& noise) {
  std::uint32_t state = noise;
  for (int c = 0; c < channels; ++c) {
    float* x = data[c];
    for (int j = 0; j < frames; ++j) {
      state = lcgStep(state);
      // Sign from the state's top bit, seven mantissa bits from bits 16-22,
      // exponent field 60: |value| in [2^-67, 2^-66).
      x[j] = x[j] + std::bit_cast<float>((state & 0x807F0000u) | 0x1E000000u);
    }
  }
  noise = state;
}

bool SampleBuffer::allFinite() const {
  // A float is NaN or infinite exactly when its exponent bits are all set;
  // adding one to the exponent then carries into the sign bit. The OR over
  // the block is branch-free, so it costs about a copy of the block.
  std::uint32_t carries = 0;
  for (int c = 0; c < channels; ++c) {
    const float* x = data[c];
    for (int j = 0; j < frames; ++j) carries |= (std::bit_cast<std::uint32_t>(x[j]) & 0x7F800000u) + 0x00800000u;
  }
  return (carries & 0x80000000u) == 0;
}

namespace {
// floor(log2 n) for n = 1..255; entry 0 (-1) is never used.
constexpr auto kStepShift = [] {
  struct Table {
    std::int8_t shift[256];
  } table{};
  table.shift[0] = -1;
  for (int n = 1; n < 256; ++n) table.shift[n] = static_cast<std::int8_t>(std::bit_width(unsigned(n)) - 1);
  return table;
}();
}  // namespace

void SampleBuffer::setControlStep(float x) {
  // A step below one frame (a rate above the sample rate, NaN) becomes one
  // frame and one beyond the block becomes the block, so the shift and the
  // point count always fit the block and nothing converts an out-of-range
  // float to int.
  if (!(x >= 1.0f)) {
    stepShift = 0;
  } else if (x >= 256.0f) {
    stepShift = 8;
  } else {
    stepShift = kStepShift.shift[static_cast<int>(x)];
  }
  step = 1 << stepShift;
  frames = 1 << (8 - stepShift);
}

float SampleBuffer::valueAt(int i) const {
  if (i == kBlockFrames) return endValue;
  const int k = i >> stepShift;
  const float a = data[0][k];
  const float b = (k + 1 == frames) ? endValue : data[0][k + 1];
  return a + (b - a) * static_cast<float>(i & (step - 1)) / static_cast<float>(step);
}

}  // namespace vellamorn
