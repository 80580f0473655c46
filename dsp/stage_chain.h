// The waveform of a spectral wavetable oscillator as a chain of five
// spectrum operations: each stage applies one of eleven operations (add a
// harmonic series, pick or drop harmonics, randomise or tilt the levels) to
// the previous stage's spectrum and keeps its result in its own spectrum.
// The chain starts from a silent base, so every spectrum it yields has phase
// 0 in every bin; bin i is harmonic i + 1.
#pragma once

#include <cstdint>

#include "dsp/spectrum.h"

namespace vellamorn {

struct StageChain {
  static constexpr std::int32_t kStages = 5;
  static constexpr std::int32_t kArgs = 3;
  // Parameter values per stage: the operation, then its three arguments.
  static constexpr std::int32_t kValuesPerStage = 1 + kArgs;
  static constexpr std::int32_t kOperationCount = 11;

  StageChain() = default;
  StageChain(const StageChain&) = delete;
  StageChain& operator=(const StageChain&) = delete;

  // The base and the five stage spectra, `bins` each, all zero; a second
  // init replaces them.
  void init(std::int32_t bins);
  // k counts the chain's values from 0: stage k / 4; k mod 4 = 0 sets its
  // operation (truncated toward zero), 1-3 its arguments 0-2.
  void setStageValue(std::int32_t k, float value);
  // Runs the five stages over the base; returns the last stage's result,
  // which is the base itself (all zero) when every stage passes. Settings
  // no patch uses stay harmless: an operation number outside 0-10 passes, a
  // negative start counts from bin 0, a period below 1 picks or drops
  // nothing, a single bin beyond the spectrum is not added.
  Spectrum* run();

  std::int32_t op[kStages] = {};  // 0 passes
  float arg[kStages][kArgs] = {};
  Spectrum out[kStages];  // each stage's own result
  Spectrum base;          // never written
};

}  // namespace vellamorn
