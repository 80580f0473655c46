// The program's polyphase interpolation filter for reading wavetables at
// fractional positions: 12 taps, 64 phases per sample interval, cut from one
// 767-tap Parks-McClellan lowpass (pass band to 0.45, stop band from 0.775 of
// the table's sample rate, -85 dB). Each phase sums to 1, and every
// coefficient is stored beside its difference to the next phase so that a
// read interpolates between phases with one multiply-add per tap.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellamorn {

struct InterpTable {
  InterpTable() = default;
  ~InterpTable();
  InterpTable(const InterpTable&) = delete;
  InterpTable& operator=(const InterpTable&) = delete;

  // Designs the prototype and lays out the rows; taps a multiple of 4.
  // The program builds it once, with (12, 64); a second build releases the
  // rows of the first.
  void build(std::int32_t tapCount, std::int32_t phaseCount);
  // The value of `samples` at a fractional index; reads samples[c - 5] to
  // samples[c + 6] around c = the index truncated (the wavetables' guards of
  // 24 samples cover that for 0 <= c < length).
  // Inline: the spectral oscillator calls it once per sample at twice the
  // rate, and the call cost as much as the sum.
  float read(const float* samples, double position) const;
  // The same sum one lane at a time: the reference for read's vector form.
  float readPlain(const float* samples, double position) const;
  // Adds read(samples, positions[i]) to out[i] for i = 0..3: the four
  // positions' taps decoded in vector lanes and their sums ended together,
  // one lane per position, with the same operations per position as read.
  // Inline: the spectral oscillator calls it between steps of its position
  // recurrence, whose latency the reads then hide.
  void addFourReads(const float* samples, double p0, double p1, double p2, double p3, float* out) const;
  // addFourReads over count positions, the last count % 4 with read.
  void addReads(const float* samples, const double* positions, std::int32_t count, float* out) const;
  // The same, one readPlain at a time: the reference for addReads.
  void addReadsPlain(const float* samples, const double* positions, std::int32_t count, float* out) const;
  // Coefficients of phase i, then their differences, as laid out for read.
  const float* row(std::int32_t phase) const { return rows + phase * 2 * taps; }

  std::int32_t taps = 0;
  std::int32_t phases = 0;
  // Row i: for each group G of four taps, taps T-1-4G down to T-4-4G, then
  // their four differences; rows start on 16-byte boundaries.
  float* rows = nullptr;

 private:
  // Where a read at `position` starts: the first of the twelve samples, the
  // row of its phase and the fraction between that phase and the next.
  struct Tap {
    const float* window;
    const float* coefficients;
    float frac;
  };
  Tap tapAt(const float* samples, double position) const;
#if defined(__SSE2__)
  // read's group sums at one position: lane m holds tap m of every group.
  // Groups is taps / 4 when known at compile time, else 0.
  template <std::int32_t Groups>
  __m128 groupSums(const float* window, const float* coefficients, float frac) const;
  template <std::int32_t Groups>
  void addFour(const float* samples, __m128d p01, __m128d p23, float* out) const;
#endif

  void* block_ = nullptr;  // the allocation that holds the rows, owned by the table
};

inline InterpTable::Tap InterpTable::tapAt(const float* samples, double position) const {
  const auto c = static_cast<std::int32_t>(position);
  const auto f = static_cast<float>(position - c);
  const float d = static_cast<float>(phases) * f;
  const auto phase = static_cast<std::int32_t>(d);
  return {samples + c - taps / 2 + 1, row(phase), d - static_cast<float>(phase)};
}

inline float InterpTable::readPlain(const float* samples, double position) const {
  const auto [window, coefficients, frac] = tapAt(samples, position);
  // Four lanes, one per tap of a group: the shape a four-wide vector unit
  // computes, with the lanes summed in a fixed order at the end.
  float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (std::int32_t g = 0; g < taps / 4; ++g) {
    for (std::int32_t m = 0; m < 4; ++m) {
      acc[m] += window[4 * g + m] * (coefficients[8 * g + m] + frac * coefficients[8 * g + 4 + m]);
    }
  }
  return ((acc[0] + acc[3]) + acc[2]) + acc[1];
}

#if defined(__SSE2__)
template <std::int32_t Groups>
inline __m128 InterpTable::groupSums(const float* window, const float* coefficients, float frac) const {
  // readPlain's four lanes in one register: per lane the same product of
  // the fraction and the difference, the same sums, no fused step.
  const std::int32_t groups = Groups > 0 ? Groups : taps / 4;
  const __m128 fraction = _mm_set1_ps(frac);
  __m128 acc = _mm_setzero_ps();
  for (std::int32_t g = 0; g < groups; ++g) {
    const __m128 coef = _mm_add_ps(_mm_load_ps(coefficients + 8 * g),
                                   _mm_mul_ps(fraction, _mm_load_ps(coefficients + 8 * g + 4)));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(window + 4 * g), coef));
  }
  return acc;
}

// tapAt's decoding in lanes (per position the same truncations, conversions
// and products), each position's group sums as in read, then a transpose so
// that read's final ((lane 0 + lane 3) + lane 2) + lane 1 runs down the four
// positions at once.
template <std::int32_t Groups>
inline void InterpTable::addFour(const float* samples, __m128d p01, __m128d p23, float* out) const {
  const __m128i c01 = _mm_cvttpd_epi32(p01);
  const __m128i c23 = _mm_cvttpd_epi32(p23);
  const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(c01))),
                                 _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(c23))));
  const __m128 d = _mm_mul_ps(_mm_set1_ps(static_cast<float>(phases)), f);
  const __m128i phase = _mm_cvttps_epi32(d);
  alignas(16) std::int32_t c[4];
  alignas(16) std::int32_t ph[4];
  alignas(16) float frac[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_unpacklo_epi64(c01, c23));
  _mm_store_si128(reinterpret_cast<__m128i*>(ph), phase);
  _mm_store_ps(frac, _mm_sub_ps(d, _mm_cvtepi32_ps(phase)));
  const std::int32_t before = taps / 2 - 1;
  __m128 a0 = groupSums<Groups>(samples + (c[0] - before), row(ph[0]), frac[0]);
  __m128 a1 = groupSums<Groups>(samples + (c[1] - before), row(ph[1]), frac[1]);
  __m128 a2 = groupSums<Groups>(samples + (c[2] - before), row(ph[2]), frac[2]);
  __m128 a3 = groupSums<Groups>(samples + (c[3] - before), row(ph[3]), frac[3]);
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a3), a2), a1);
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), sum));
}
#endif

inline void InterpTable::addFourReads(const float* samples, double p0, double p1, double p2, double p3,
                                      float* out) const {
#if defined(__SSE2__)
  // The positions go straight into registers: stored one by one and loaded
  // in pairs they would wait for the stores to retire.
  const __m128d p01 = _mm_set_pd(p1, p0);
  const __m128d p23 = _mm_set_pd(p3, p2);
  if (taps == 12) {
    addFour<3>(samples, p01, p23, out);
  } else {
    addFour<0>(samples, p01, p23, out);
  }
#else
  out[0] += readPlain(samples, p0);
  out[1] += readPlain(samples, p1);
  out[2] += readPlain(samples, p2);
  out[3] += readPlain(samples, p3);
#endif
}

inline float InterpTable::read(const float* samples, double position) const {
#if defined(__SSE2__)
  const auto [window, coefficients, frac] = tapAt(samples, position);
  const __m128 acc = groupSums<0>(window, coefficients, frac);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, acc);
  return ((lanes[0] + lanes[3]) + lanes[2]) + lanes[1];
#else
  return readPlain(samples, position);
#endif
}

}  // namespace vellamorn
