#include "dsp/pink_noise.h"

#include <cmath>

#include "dsp/fast_math.h"
#include "dsp/random.h"

namespace vellamorn {

namespace {

// A row value: the [2, 4) draw mapped to [-1/6, 1/6), so six rows sum to
// [-1, 1).
float drawRow(std::uint32_t& state) { return (drawRaw(state) - 3.0f) / 6.0f; }

}  // namespace

void PinkNoise::init(std::int32_t seed, float smoothingDb) {
  mask = 63;
  state = randomSeed(seed);
  for (float& row : rows) row = drawRow(state);
  sum = rows[0] + rows[1] + rows[2] + rows[3] + rows[4] + rows[5];
  out = sum;
  // The one-pole coefficient from the level: 0 dB gives 1 (no smoothing),
  // -20 dB 2/513, -30 dB about 1.2e-9.
  const float g = dbToGain(clamp(smoothingDb, -30.0f, 0.0f));
  const float f = static_cast<float>(std::pow(2.0, -1.0 / static_cast<double>(g)));
  const float d = 2.0f * f;
  coef = 2.0f * d / (d + 1.0f);
}

float PinkNoise::next() {
  state = lcgStep(state);
  const std::uint32_t r = (state >> 12) & static_cast<std::uint32_t>(mask);
  // Cumulative thresholds: row k is renewed with probability 33/64, 16/64,
  // 8/64, 4/64, 2/64, 1/64.
  int row;
  if (r < 33) {
    row = 0;
  } else if (r < 49) {
    row = 1;
  } else if (r < 57) {
    row = 2;
  } else if (r < 61) {
    row = 3;
  } else if (r < 63) {
    row = 4;
  } else {
    row = 5;
  }
  const float fresh = drawRow(state);
  sum = sum - rows[row] + fresh;
  rows[row] = fresh;
  // In double, rounded once: with coef 1 the output is then exactly the sum.
  out = static_cast<float>(out + (static_cast<double>(sum) - out) * coef);
  return out;
}

}  // namespace vellamorn
