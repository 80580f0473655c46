// The program's polyphase interpolation filter for reading wavetables at
// fractional positions: 12 taps, 64 phases per sample interval, cut from one
// 767-tap Parks-McClellan lowpass (pass band to 0.45, stop band from 0.775 of
// the table's sample rate, -85 dB). Each phase sums to 1, and every
// coefficient is stored beside its difference to the next phase so that a
// read interpolates between phases with one multiply-add per tap.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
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
  // Adds read(samples, positions[i]) to out[i] for 0 <= i < count, four
  // positions at a time: their taps decoded in vector lanes and the four
  // sums ended together, one lane per position, with the same operations
  // per position as read.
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

inline float InterpTable::read(const float* samples, double position) const {
#if defined(__SSE2__)
  const auto [window, coefficients, frac] = tapAt(samples, position);
  // readPlain's four lanes in one register: per lane the same product of
  // the fraction and the difference, the same sums, no fused step.
  const __m128 fraction = _mm_set1_ps(frac);
  __m128 acc = _mm_setzero_ps();
  for (std::int32_t g = 0; g < taps / 4; ++g) {
    const __m128 coef = _mm_add_ps(_mm_load_ps(coefficients + 8 * g),
                                   _mm_mul_ps(fraction, _mm_load_ps(coefficients + 8 * g + 4)));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(window + 4 * g), coef));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, acc);
  return ((lanes[0] + lanes[3]) + lanes[2]) + lanes[1];
#else
  return readPlain(samples, position);
#endif
}

}  // namespace vellamorn
