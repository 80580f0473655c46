#include "dsp/pad_spreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace vellamorn {
namespace {

// The generators' raw draws in [2, 4), written out from their definition.
struct ReferenceLcg {
  explicit ReferenceLcg(std::uint32_t start) : state(start) {}
  static ReferenceLcg seeded(std::int32_t seed) {
    return ReferenceLcg(396013555u - static_cast<std::uint32_t>(seed) * 1232114473u);
  }
  double raw() {
    state = state * 1234567u + 890123u;
    const std::uint32_t bits = (state & 0x7FFFFFu) | 0x40000000u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  double unipolar() { return (raw() - 3.0) * 0.5 + 0.5; }
  std::uint32_t state;
};

struct Settings {
  int harmonics = 8;
  int resolution = 1024;
  int profile = PadSpreader::kSingleBin;
  float widthScale = 0.002f;
  float widthExponent = 0.0f;
  float detuneScale = 0.0f;
  float detuneExponent = 0.0f;
  int seed = 1;
};

std::unique_ptr<PadSpreader> makeSpreader(const Settings& s) {
  auto spreader = std::make_unique<PadSpreader>();
  spreader->init(s.harmonics, s.resolution);
  spreader->profile = s.profile;
  spreader->widthScale = s.widthScale;
  spreader->widthExponent = s.widthExponent;
  spreader->detuneScale = s.detuneScale;
  spreader->detuneExponent = s.detuneExponent;
  spreader->seed = s.seed;
  return spreader;
}

std::unique_ptr<Spectrum> harmonicsAt(int count, const std::map<int, double>& magnitudes) {
  auto spectrum = std::make_unique<Spectrum>(count);
  for (const auto& [bin, m] : magnitudes) spectrum->magnitude[bin] = m;
  return spectrum;
}

bool sameBits(const double* a, const double* b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; }

TEST(PadSpreader, SameSettingsGiveTheSameSpectrumAndASeedMovesOnlyTheDetuning) {
  Settings s;
  s.profile = PadSpreader::kGaussian;
  s.detuneScale = 0.01f;
  s.detuneExponent = 0.5f;
  const auto input = harmonicsAt(s.harmonics, {{0, 1.0}, {1, 0.5}, {2, 0.25}, {6, 0.1}});
  const auto a = makeSpreader(s);
  const auto b = makeSpreader(s);
  s.seed = 2;
  const auto c = makeSpreader(s);
  a->run(*input);
  b->run(*input);
  c->run(*input);
  const int n = a->out.count;
  EXPECT_TRUE(sameBits(a->out.magnitude, b->out.magnitude, n));
  EXPECT_TRUE(sameBits(a->out.phase, b->out.phase, n));
  EXPECT_FALSE(sameBits(a->out.magnitude, c->out.magnitude, n));
  EXPECT_TRUE(sameBits(a->out.phase, c->out.phase, n));
  // A second run clears the first one's partials.
  a->run(*input);
  EXPECT_TRUE(sameBits(a->out.magnitude, b->out.magnitude, n));
}

TEST(PadSpreader, EveryBinGetsAPhaseFromItsOwnGenerator) {
  Settings s;
  s.harmonics = 4;
  s.resolution = 16;
  const auto spreader = makeSpreader(s);
  EXPECT_EQ(spreader->run(*harmonicsAt(4, {})), &spreader->out);
  ReferenceLcg phases(0x087EC4FAu);
  for (int j = 0; j < spreader->out.count; ++j) {
    ASSERT_EQ(spreader->out.phase[j], 6.283185307179586 * (phases.raw() - 3.0)) << j;
    ASSERT_EQ(spreader->out.magnitude[j], 0.0) << j;
  }
}

// The detuning is a Box-Muller draw: radius from the first draw, angle from
// the second, a standard deviation growing with log2 of the harmonic number.
// Silent harmonics take no draws, so harmonic 5 uses draws 3 and 4.
TEST(PadSpreader, DetuningFollowsTheNormalDrawAndSkipsSilentHarmonics) {
  Settings s;
  s.detuneScale = 0.02f;
  s.detuneExponent = 1.5f;
  s.seed = 12;
  const auto spreader = makeSpreader(s);
  spreader->run(*harmonicsAt(s.harmonics, {{0, 1.0}, {5, 0.5}}));
  ReferenceLcg draws = ReferenceLcg::seeded(s.seed);
  for (int h : {0, 5}) {
    const double u1 = draws.unipolar();
    const double z = draws.raw();
    const double sd = 0.02 * std::pow(std::log2(h + 1.0) + 1.0, 1.5);
    const double factor = 1.0 + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(3.141592653589793 * (z - 3.0) + 0.5);
    const double centre = (h + 1) * 1024.0 * factor;
    const int bin = static_cast<int>(centre) - 1;
    EXPECT_NEAR(spreader->out.magnitude[bin], h == 0 ? 1.0 : 0.5, 1e-7) << "harmonic " << h << ", factor " << factor;
  }
  double total = 0.0;
  for (int j = 0; j < spreader->out.count; ++j) total += spreader->out.magnitude[j];
  EXPECT_NEAR(total, 1.5, 1e-7);
}

// With no detuning every harmonic h sits on bin (h + 1) * resolution, and
// each profile keeps the harmonic's amplitude in its band.
TEST(PadSpreader, WithoutDetuningEveryProfileCentresItsBandOnTheHarmonic) {
  const std::map<int, double> input = {{0, 1.0}, {2, 0.5}, {6, 0.125}};
  for (int profile : {0, 1, 2, 3}) {
    Settings s;
    s.profile = profile;
    s.widthScale = 0.004f;  // about 4 bins: bands of some 25 bins, well apart
    const auto spreader = makeSpreader(s);
    spreader->run(*harmonicsAt(s.harmonics, input));
    const double* out = spreader->out.magnitude;
    for (const auto& [h, m] : input) {
      const int centre = (h + 1) * s.resolution;
      double sum = 0.0;
      for (int x = centre - 40; x < centre + 40; ++x) sum += out[x];
      EXPECT_NEAR(sum, m, 1e-6 * m) << "profile " << profile << ", harmonic " << h;
      if (profile == PadSpreader::kSingleBin) {
        EXPECT_EQ(out[centre - 1], static_cast<double>(static_cast<float>(m))) << "harmonic " << h;
        continue;
      }
      // Symmetric about the centre bin (the band's last bin above may be
      // cut by the floor of centre + 3 widths).
      for (int d = 1; d < 11; ++d) {
        ASSERT_NEAR(out[centre - d], out[centre + d], 1e-7) << "profile " << profile << ", harmonic " << h << ", " << d;
      }
      if (profile == PadSpreader::kGaussian) {
        const double width = 1024 * 0.004 + 0.01;
        EXPECT_NEAR(out[centre + 2] / out[centre], std::exp(-4.0 / (2 * width * width)), 1e-6);
      } else if (profile == PadSpreader::kInvertedGaussian) {
        EXPECT_EQ(out[centre], 0.0) << "harmonic " << h;
        EXPECT_GT(out[centre + 10], out[centre + 1]) << "harmonic " << h;
      } else {
        EXPECT_EQ(out[centre - 5], out[centre + 5]) << "harmonic " << h;
        EXPECT_EQ(out[centre], out[centre + 9]) << "harmonic " << h;
      }
    }
  }
}

// A first draw of exactly 0 would make the detuning infinite: seed 8364496
// makes the very first draw 0. The harmonic stays in the spectrum, at the
// far end of the distribution's tail, or exactly centred without detuning.
TEST(PadSpreader, AZeroDrawGivesAFiniteDetuning) {
  ASSERT_EQ(ReferenceLcg::seeded(8364496).unipolar(), 0.0);
  for (float detune : {0.0f, 0.01f}) {
    for (int profile : {0, 3}) {
      Settings s;
      s.seed = 8364496;
      s.profile = profile;
      s.detuneScale = detune;
      const auto spreader = makeSpreader(s);
      spreader->run(*harmonicsAt(s.harmonics, {{0, 1.0}}));
      double total = 0.0;
      for (int j = 0; j < spreader->out.count; ++j) {
        ASSERT_TRUE(std::isfinite(spreader->out.magnitude[j]));
        total += spreader->out.magnitude[j];
      }
      EXPECT_NEAR(total, 1.0, 1e-6) << "detune " << detune << ", profile " << profile;
      if (detune == 0.0f && profile == PadSpreader::kSingleBin) {
        EXPECT_EQ(spreader->out.magnitude[1023], 1.0);
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
