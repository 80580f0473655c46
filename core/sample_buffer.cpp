#include "core/sample_buffer.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "core/cpu_features.h"
#if defined(VELLAMORN_AVX2_KERNELS)
#include <immintrin.h>
#endif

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

namespace {

// The noise value a generator state gives: sign from the state's top bit,
// seven mantissa bits from bits 16-22, exponent field 60: |value| in
// [2^-67, 2^-66).
constexpr std::uint32_t kNoiseBits = 0x807F0000u;
constexpr std::uint32_t kNoiseExponent = 0x1E000000u;

#if defined(__SSE2__)
constexpr LcgJump kJump8 = lcgJump(8);

// The low 32 bits of each lane's product (SSE2 has only the 32 x 32 -> 64
// multiply of lanes 0 and 2).
inline __m128i multiplyLow(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i lanesOf(const std::uint32_t* s) {
  return _mm_setr_epi32(static_cast<std::int32_t>(s[0]), static_cast<std::int32_t>(s[1]),
                        static_cast<std::int32_t>(s[2]), static_cast<std::int32_t>(s[3]));
}
#endif

}  // namespace

#if defined(VELLAMORN_AVX2_KERNELS)
namespace {

constexpr LcgJump kJump32 = lcgJump(32);

// One channel's frames in groups of 32: the next 32 states in four
// registers of eight lanes, each advanced 32 steps per group (four chains,
// the multiply's latency shared among them); the rest one by one. Returns
// the state after the last frame.
VELLAMORN_TARGET_AVX2 std::uint32_t addNoiseEightLanes(float* x, int frames, std::uint32_t state) {
  int j = 0;
  if (frames >= 32) {
    alignas(32) std::uint32_t next[32];
    next[0] = lcgStep(state);
    for (int k = 1; k < 32; ++k) next[k] = lcgStep(next[k - 1]);
    const __m256i multiplier = _mm256_set1_epi32(static_cast<std::int32_t>(kJump32.multiplier));
    const __m256i increment = _mm256_set1_epi32(static_cast<std::int32_t>(kJump32.increment));
    const __m256i bits = _mm256_set1_epi32(static_cast<std::int32_t>(kNoiseBits));
    const __m256i exponent = _mm256_set1_epi32(static_cast<std::int32_t>(kNoiseExponent));
    __m256i lanes[4];
    for (int r = 0; r < 4; ++r) lanes[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(next + 8 * r));
    __m256i last = lanes[3];
    for (; j + 32 <= frames; j += 32) {
      for (int r = 0; r < 4; ++r) {
        const __m256 value = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(lanes[r], bits), exponent));
        _mm256_storeu_ps(x + j + 8 * r, _mm256_add_ps(_mm256_loadu_ps(x + j + 8 * r), value));
      }
      last = lanes[3];
      for (int r = 0; r < 4; ++r) lanes[r] = _mm256_add_epi32(_mm256_mullo_epi32(lanes[r], multiplier), increment);
    }
    state = static_cast<std::uint32_t>(_mm256_extract_epi32(last, 7));
  }
  for (; j < frames; ++j) {
    state = lcgStep(state);
    x[j] = x[j] + std::bit_cast<float>((state & kNoiseBits) | kNoiseExponent);
  }
  return state;
}

}  // namespace
#endif

void SampleBuffer::addDenormalNoise(std::uint32_t& noise) { addDenormalNoiseWith(noise, cpuHasAvx2()); }

void SampleBuffer::addDenormalNoiseWith(std::uint32_t& noise, bool avx2) {
#if defined(VELLAMORN_AVX2_KERNELS)
  if (avx2) {
    std::uint32_t state = noise;
    for (int c = 0; c < channels; ++c) state = addNoiseEightLanes(data[c], frames, state);
    noise = state;
    return;
  }
#else
  (void)avx2;
#endif
  addDenormalNoiseFourLanes(noise);
}

void SampleBuffer::addDenormalNoiseFourLanes(std::uint32_t& noise) {
#if defined(__SSE2__)
  // The generator is one sequence through every channel. Its next eight
  // states sit in two registers of four lanes, and each group of eight
  // frames advances all eight by eight steps: two independent chains of
  // multiplies instead of one long one. The float sums are those of the
  // plain loop.
  std::uint32_t state = noise;
  const __m128i multiplier = _mm_set1_epi32(static_cast<std::int32_t>(kJump8.multiplier));
  const __m128i increment = _mm_set1_epi32(static_cast<std::int32_t>(kJump8.increment));
  const __m128i bits = _mm_set1_epi32(static_cast<std::int32_t>(kNoiseBits));
  const __m128i exponent = _mm_set1_epi32(static_cast<std::int32_t>(kNoiseExponent));
  for (int c = 0; c < channels; ++c) {
    float* x = data[c];
    int j = 0;
    if (frames >= 8) {
      std::uint32_t next[8];
      next[0] = lcgStep(state);
      for (int k = 1; k < 8; ++k) next[k] = lcgStep(next[k - 1]);
      __m128i low = lanesOf(next);
      __m128i high = lanesOf(next + 4);
      for (; j + 8 <= frames; j += 8) {
        const __m128 valueLow = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(low, bits), exponent));
        const __m128 valueHigh = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(high, bits), exponent));
        _mm_storeu_ps(x + j, _mm_add_ps(_mm_loadu_ps(x + j), valueLow));
        _mm_storeu_ps(x + j + 4, _mm_add_ps(_mm_loadu_ps(x + j + 4), valueHigh));
        state = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 3, 3))));
        low = _mm_add_epi32(multiplyLow(low, multiplier), increment);
        high = _mm_add_epi32(multiplyLow(high, multiplier), increment);
      }
    }
    for (; j < frames; ++j) {
      state = lcgStep(state);
      x[j] = x[j] + std::bit_cast<float>((state & kNoiseBits) | kNoiseExponent);
    }
  }
  noise = state;
#else
  addDenormalNoisePlain(noise);
#endif
}

void SampleBuffer::addDenormalNoisePlain(std::uint32_t& noise) {
  std::uint32_t state = noise;
  for (int c = 0; c < channels; ++c) {
    float* x = data[c];
    for (int j = 0; j < frames; ++j) {
      state = lcgStep(state);
      x[j] = x[j] + std::bit_cast<float>((state & kNoiseBits) | kNoiseExponent);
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
