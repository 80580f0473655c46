// A cascade of up to five second-order sections in transposed direct form II
// for one audio channel, whose coefficients glide linearly per frame from
// `current` to `target` over each process call, so that modulated filters
// change without zipper noise.
#pragma once

#include <cstdint>

namespace vellamorn {

// b0 + b1 z^-1 + b2 z^-2 over a0 + a1 z^-1 + a2 z^-2 (a0 is 1 once normalised),
// then the two states of the transposed direct form II.
struct BiquadSection {
  double b0, b1, b2, a0, a1, a2;
  double s2, s1;
};

struct BiquadCascade {
  static constexpr std::int32_t kMaxSections = 5;
  static constexpr std::int32_t kScratchFrames = 256;

  // Allocates the two scratch arrays (256 frames each); everything else 0.
  void init();
  // Empties the states of all five sections; the coefficients stay.
  void clearState();
  // Runs the first `count` sections over `frames` samples (at most 256). The
  // first frame uses `current`; the coefficients step linearly and reach
  // `target` after the last frame, and are stored back into `current`.
  void process(const float* in, float* out, std::int32_t frames);

  BiquadSection current[kMaxSections];
  BiquadSection target[kMaxSections];  // only b0 ... a2 are used
  std::int32_t count;
  float* scratchA;  // signals between sections
  float* scratchB;
};

}  // namespace vellamorn
