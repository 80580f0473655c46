#include "dsp/pad_spreader.h"

#include <cmath>

#include "dsp/fast_math.h"
#include "dsp/random.h"
#include "core/numeric.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The smallest non-zero uniform draw: the draws step by 2^-23. A draw of
// exactly 0 would make the detuning infinite (ln 0); it is taken as this
// step instead, the far end of the distribution's tail (about 5.65
// standard deviations).
constexpr float kSmallestDraw = 1.0f / 8388608.0f;

// The bell of the Gaussian profiles at bin x.
float bell(float k, std::int32_t x, float centre) {
  const float d = static_cast<float>(x) - centre;
  return std::exp(-k * d * d);
}

}  // namespace

void PadSpreader::init(std::int32_t harmonicCount, std::int32_t binsPerHarmonic) {
  harmonics = harmonicCount;
  resolution = binsPerHarmonic;
  out.init(harmonicCount * binsPerHarmonic);
}

void PadSpreader::addBand(float amplitude, float centre, float width) {
  const std::int32_t n = out.count;
  double* magnitude = out.magnitude;
  if (profile == kSingleBin) {
    // Bin centre - 1 is table harmonic centre: the harmonic's exact place.
    if (!(centre >= 1.0f && centre < static_cast<float>(n) + 1.0f)) return;
    const std::int32_t x = static_cast<std::int32_t>(centre) - 1;
    if (x >= 0 && x < n) magnitude[x] += amplitude;
    return;
  }
  // Three widths either side hold all but a negligible part of a Gaussian.
  const auto lo = static_cast<std::int32_t>(std::floor(clamp(static_cast<double>(centre - 3.0f * width), 0.0, n)));
  const auto hi = static_cast<std::int32_t>(std::floor(clamp(static_cast<double>(centre + 3.0f * width), 0.0, n)));
  if (hi <= lo) return;
  if (profile == kRectangle) {
    const float share = amplitude / static_cast<float>(hi - lo);
    for (std::int32_t x = lo; x < hi; ++x) magnitude[x] += share;
    return;
  }
  if (profile != kGaussian && profile != kInvertedGaussian) return;
  const bool inverted = profile == kInvertedGaussian;
  const float k = 1.0f / (2.0f * width * width);
  // Normalised by the sum, so the band carries the harmonic's amplitude
  // whatever its width.
  float sum = 0.0f;
  for (std::int32_t x = lo; x < hi; ++x) {
    const float w = bell(k, x, centre);
    sum += inverted ? 1.0f - w : w;
  }
  if (!(sum > 0.0f)) return;
  const float scale = amplitude / sum;
  for (std::int32_t x = lo; x < hi; ++x) {
    const float w = bell(k, x, centre);
    magnitude[x] += (inverted ? 1.0f - w : w) * scale;
  }
}

Spectrum* PadSpreader::run(const Spectrum& input) {
  out.clear();
  std::uint32_t state = randomSeed(seed);
  for (std::int32_t h = 0; h < harmonics; ++h) {
    const double m = input.magnitude[h];
    // Silent harmonics draw nothing, so the detuning of the others does not
    // depend on which harmonics are present.
    if (m <= 0.0) continue;
    // 1 for the fundamental, 2 for the second harmonic, 3 for the fourth.
    const auto lg = static_cast<float>(log2d(h + 1) + 1.0);
    const float sd = detuneScale * std::pow(lg, detuneExponent);
    // Box-Muller: a radius from one uniform draw, an angle from the next.
    float u1 = drawUnipolar(state);
    if (u1 <= 0.0f) u1 = kSmallestDraw;
    const auto radiusSquared = static_cast<float>(-2.0 * std::log(static_cast<double>(u1)));
    const auto r = static_cast<float>(std::sqrt(static_cast<double>(radiusSquared)));
    const float z = drawRaw(state);
    const double g = (sd * r) * std::cos(kPi * (z - 3.0f) + 0.5);
    const auto factor = static_cast<float>(1.0 + g);
    const auto width = static_cast<float>(static_cast<double>(static_cast<float>(resolution) * widthScale *
                                                              std::pow(lg, widthExponent)) +
                                          0.01);
    const float centre = static_cast<float>((h + 1) * resolution) * factor;
    addBand(static_cast<float>(m), centre, width);
  }
  std::uint32_t phaseState = kPhaseSeed;
  for (std::int32_t j = 0; j < out.count; ++j) out.phase[j] = kTwoPi * (drawRaw(phaseState) - 3.0f);
  return &out;
}

}  // namespace vellamorn
