// The program's polyphase interpolation filter for reading wavetables at
// fractional positions: 12 taps, 64 phases per sample interval, cut from one
// 767-tap Parks-McClellan lowpass (pass band to 0.45, stop band from 0.775 of
// the table's sample rate, -85 dB). Each phase sums to 1, and every
// coefficient is stored beside its difference to the next phase so that a
// read interpolates between phases with one multiply-add per tap.
#pragma once

#include <cstdint>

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
  float read(const float* samples, double position) const;
  // Coefficients of phase i, then their differences, as laid out for read.
  const float* row(std::int32_t phase) const { return rows + phase * 2 * taps; }

  std::int32_t taps = 0;
  std::int32_t phases = 0;
  // Row i: for each group G of four taps, taps T-1-4G down to T-4-4G, then
  // their four differences; rows start on 16-byte boundaries.
  float* rows = nullptr;

 private:
  void* block_ = nullptr;  // the allocation that holds the rows, owned by the table
};

}  // namespace vellamorn
