// Pink noise by six random rows renewed at octave-spaced rates (one row per
// sample, row k with probability 2^-(k+1) roughly), followed by a one-pole
// smoothing stage. Kept by value inside its device; copying a freshly
// initialised generator over another restarts it.
#pragma once

#include <cstdint>

namespace vellamorn {

struct PinkNoise {
  // Seeds the generator from a small integer and sets the smoothing level in
  // dB: 0 dB (or above) is no smoothing, -30 dB (or below) the strongest.
  void init(std::int32_t seed, float smoothingDb);
  // Advances by one sample (two generator steps) and returns the smoothed
  // value; unsmoothed it lies in [-1, 1).
  float next();

  // All zero until init: a silent generator.
  float rows[6] = {};       // each in [-1/6, 1/6)
  std::int32_t mask = 0;    // selects the row to renew; 63 once initialised
  float out = 0.0f;         // last output of the smoothing stage
  float coef = 0.0f;        // smoothing coefficient in (0, 1]
  float sum = 0.0f;         // running sum of the rows, updated incrementally
  std::uint32_t state = 0;  // generator state
};

}  // namespace vellamorn
