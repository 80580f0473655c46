/*
 * Designs an equiripple lowpass with remezDesign into the double array, copies it rounded to
 * float, and zero-fills `pad` entries after the taps in both arrays. The arrays are reused while
 * taps and pad stay the same, and are replaced when either changes.
 */
#include "dsp/fir_design.h"

#include <cmath>

#include "dsp/remez.h"
#include "core/memory.h"

namespace vellamorn {

void FirDesign::release() {
  freeBlock(coefF);
  freeBlock(coefD);
  coefF = nullptr;
  coefD = nullptr;
  numTaps = 0;
  padTaps = 0;
}

std::int32_t FirDesign::designLowpass(std::int32_t taps, std::int32_t pad, float passEdge,
                                      float transition, float stopbandDb, float passRippleDb) {
  // With passRippleDb 0.08 and stopbandDb -85, passRipple ≈ 0.0092 and stopRipple ≈ 5.6e-5, so the
  // pass band is weighted about 0.0061 against the stop band's 1.
  const double passRipple = 1.0 - std::pow(10.0, -static_cast<double>(passRippleDb) / 20.0);
  const double stopRipple = std::pow(10.0, static_cast<double>(stopbandDb) / 20.0);
  const float stopEdge = passEdge + transition;
  const double bands[4] = {0.0, passEdge, stopEdge, 0.5};
  const double desired[2] = {1.0, 0.0};
  const double weight[2] = {stopRipple / passRipple, 1.0};

  // A new length or pad frees the old arrays and allocates zeroed ones; the same shape reuses
  // them.
  if (taps != numTaps || pad != padTaps) {
    release();
    const auto count = static_cast<std::size_t>(taps + pad);
    coefF = static_cast<float*>(allocZeroed(sizeof(float) * count));
    coefD = static_cast<double*>(allocZeroed(sizeof(double) * count));
    numTaps = taps;
    padTaps = pad;
  }
  const std::int32_t iterations = remezDesign(coefD, taps, 2, bands, desired, weight);
  for (std::int32_t i = 0; i < taps; ++i) coefF[i] = static_cast<float>(coefD[i]);
  // Writes the pad zeros on every design, whether the arrays were just allocated or reused.
  for (std::int32_t i = taps; i < taps + pad; ++i) {
    coefF[i] = 0.0f;
    coefD[i] = 0.0;
  }
  return iterations;
}

}  // namespace vellamorn
