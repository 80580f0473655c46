// Turns a harmonic spectrum into a pad spectrum on a grid `resolution` times
// finer: every harmonic is detuned by a normally distributed amount whose
// spread grows with the harmonic number, its energy is spread over a band of
// neighbouring bins by one of four profiles, and every bin gets a random
// phase. Played as one long table holding `resolution` cycles of the note,
// bin (h + 1) * resolution - 1 of the result sounds at harmonic h + 1.
#pragma once

#include <cstdint>

#include "dsp/spectrum.h"

namespace vellamorn {

struct PadSpreader {
  static constexpr std::int32_t kGaussian = 0;
  static constexpr std::int32_t kRectangle = 1;
  static constexpr std::int32_t kInvertedGaussian = 2;
  static constexpr std::int32_t kSingleBin = 3;

  // Start of the phase generator, the same for every seed, so that a new
  // seed moves the partials without changing the phases.
  static constexpr std::uint32_t kPhaseSeed = 0x087EC4FAu;

  PadSpreader() = default;
  PadSpreader(const PadSpreader&) = delete;
  PadSpreader& operator=(const PadSpreader&) = delete;

  // `harmonics` bins read from the input; an output of harmonics x
  // resolution bins, all zero (in place of an earlier init's).
  void init(std::int32_t harmonicCount, std::int32_t binsPerHarmonic);
  // The pad spectrum of `input`'s first `harmonics` bins, in `out`.
  Spectrum* run(const Spectrum& input);

  // Adds `amplitude`, spread by `profile` over a band of about 6 widths
  // around bin `centre` (in bins), into out's magnitudes.
  void addBand(float amplitude, float centre, float width);

  Spectrum out;  // the result, owned by the spreader
  std::int32_t harmonics = 0;
  std::int32_t resolution = 0;
  float widthScale = 0.0f;      // band width at the fundamental, in harmonic spacings
  float widthExponent = 0.0f;   // growth of the width with log2 of the harmonic number
  float detuneScale = 0.0f;     // standard deviation of the detuning at the fundamental, as a frequency factor
  float detuneExponent = 0.0f;  // growth of that deviation with log2 of the harmonic number
  std::int32_t seed = 0;        // of the detuning draws
  std::int32_t profile = kGaussian;
};

}  // namespace vellamorn
