#include "devices/waveshaper.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/fast_math.h"
#include "dsp/half_band.h"
#include "engine/noise_streams.h"
#include "tests/devices/effect_rig.h"

namespace vellamorn {
namespace {

using testing::EffectRig;

struct ShaperRig : EffectRig<Waveshaper> {
  ShaperRig(int shape, float driveDb, float outputDb, float amount) : EffectRig<Waveshaper>(15) {
    connect(0, 1);
    device->setParam(1, static_cast<float>(shape));
    device->setParam(2, driveDb);
    device->setParam(3, outputDb);
    device->setParam(4, amount);
  }
};

TEST(Waveshaper, CurvesAtChosenPoints) {
  // Curve 0: odd, slope 1/12 at 0, 1/3 at 1, towards 1 far out.
  EXPECT_NEAR(Waveshaper::shapeSample(0, 1e-6f, -1.0f) / 1e-6f, 1.0 / 12.0, 1e-6);
  EXPECT_FLOAT_EQ(Waveshaper::shapeSample(0, 1.0f, -1.0f), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(Waveshaper::shapeSample(0, -1.0f, -1.0f), -1.0f / 3.0f);
  EXPECT_NEAR(Waveshaper::shapeSample(0, 1000.0f, -1.0f), 1.0, 0.01);
  float last = -2.0f;
  for (float x = -8.0f; x <= 8.0f; x += 0.125f) {
    const float y = Waveshaper::shapeSample(0, x, -1.0f);
    EXPECT_GT(y, last) << x;  // rising everywhere
    last = y;
  }
  // Curve 1: y(+-1) = +-1 for every curvature; k = -1 is the identity; the
  // slope at 0 is -1/k.
  for (float k : {-1.0f, -0.5f, -0.1f, -0.001f}) {
    EXPECT_FLOAT_EQ(Waveshaper::shapeSample(1, 1.0f, k), 1.0f) << k;
    EXPECT_FLOAT_EQ(Waveshaper::shapeSample(1, -1.0f, k), -1.0f) << k;
    EXPECT_NEAR(Waveshaper::shapeSample(1, 1e-7f, k) / 1e-7f, -1.0 / k, -1.0 / k * 1e-3) << k;
    EXPECT_FLOAT_EQ(Waveshaper::shapeSample(1, -0.3f, k), -Waveshaper::shapeSample(1, 0.3f, k)) << k;
  }
  for (float x : {-2.0f, -0.7f, 0.0f, 0.25f, 0.9f, 3.0f}) EXPECT_NEAR(Waveshaper::shapeSample(1, x, -1.0f), x, 1e-6);
  // Curve 2: a hard clip at +-1.
  for (float x : {-5.0f, -1.0f, -0.5f, 0.0f, 0.75f, 1.0f, 1.5f}) {
    EXPECT_EQ(Waveshaper::shapeSample(2, x, -1.0f), std::fmin(1.0f, std::fmax(-1.0f, x))) << x;
  }
}

// The waveshaper's filters alone: two 2x stages up, two down, drawing their
// denormal noise in the device's order from a fresh generator, as a fresh
// rig does.
std::vector<float> throughFilters(const std::vector<float>& x) {
  std::uint32_t denormal = kDenormalNoiseSeed;
  HalfBand up1{}, up2{}, down1{}, down2{};
  for (HalfBand* h : {&up1, &up2, &down1, &down2}) {
    h->reset();
    h->design(0.25132741228718347, -80.0);
  }
  SampleBuffer in, twice, four, out;
  in.init(2, 256);
  twice.init(2, 512);
  four.init(2, 1024);
  out.init(2, 256);
  std::vector<float> y;
  for (std::size_t block = 0; block + 256 <= x.size(); block += 256) {
    for (int j = 0; j < 256; ++j) in.data[0][j] = in.data[1][j] = x[block + j];
    up1.upsample(in, twice, denormal);
    up2.upsample(twice, four, denormal);
    down1.downsample(four, twice);
    down2.downsample(twice, out);
    y.insert(y.end(), out.data[0], out.data[0] + 256);
  }
  return y;
}

TEST(Waveshaper, TransparentCurvesPassTheSignalThroughTheFiltersOnly) {
  // Curve 1 at parameter 4 = 0, and the clip for a signal within +-1.
  const std::vector<float> x = testing::sine(997.0, 0.9, 256 * 8);
  const std::vector<float> reference = throughFilters(x);
  for (int shape : {1, 2}) {
    ShaperRig rig(shape, 0.0f, 0.0f, 0.0f);
    rig.a->left = x;
    const std::vector<float> y = rig.run(8);
    for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], reference[n], 1e-6) << shape << " " << n;
  }
}

TEST(Waveshaper, LevelsAndCurvesAtTheDevice) {
  struct Case {
    int shape;
    float drive, output, amount;
    double amplitude;  // of the 1 kHz input
    double expected;   // amplitude of the 1 kHz output
  };
  const Case cases[] = {
      {0, 0.0f, 0.0f, 0.0f, 0.001, 0.001 / 12.0},        // small signals lose a factor 12
      {0, 0.0f, 12.0f, 0.0f, 0.001, 0.001 / 12.0 * 3.98107},
      {1, 6.0f, -6.0f, 0.0f, 0.3, 0.3},                    // identity curve: drive and level cancel
      {2, 0.0f, -20.0f, 0.0f, 0.5, 0.05},
      {1, 0.0f, 0.0f, 0.998f, 1e-7, 1e-7 * 999.0},  // l = 0.999: slope 1 / (1/l - 1) = 999 at 0
  };
  for (const Case& c : cases) {
    ShaperRig rig(c.shape, c.drive, c.output, c.amount);
    rig.a->left = testing::sine(1000.0, c.amplitude, 256 * 40);
    const std::vector<float> y = rig.run(40);
    const double a = std::abs(testing::toneAt(y, 1000.0, 256 * 8, 4410));
    EXPECT_NEAR(a / c.expected, 1.0, 0.01) << c.shape << " " << c.drive << " " << c.output;
  }
}

TEST(Waveshaper, DrivenClipIsANearlySquareWaveWithinFullScale) {
  ShaperRig rig(2, 12.0f, 0.0f, 0.0f);
  rig.a->left = testing::sine(441.0, 1.0, 256 * 40);
  const std::vector<float> y = rig.run(40);
  double peak = 0.0;
  double energy = 0.0;
  for (std::size_t n = 2560; n < 2560 + 4000; ++n) {
    peak = std::max(peak, std::fabs(double(y[n])));
    energy += double(y[n]) * y[n];
  }
  // A band-limited square of height 1: RMS close to 1, Gibbs overshoot of a
  // few per cent.
  EXPECT_GT(std::sqrt(energy / 4000.0), 0.9);
  EXPECT_LT(peak, 1.15);
}

// Power outside the harmonics of bin `f0` (and their window skirts), relative
// to the total, dB.
double aliasDb(const std::vector<float>& y, std::size_t from, std::int32_t n, std::int32_t f0, std::int32_t lastBin) {
  const std::vector<double> p = testing::powerSpectrum(y, from, n);
  double total = 0.0;
  double alias = 0.0;
  for (std::int32_t k = 0; k <= lastBin; ++k) {
    total += p[k];
    bool harmonic = false;
    for (std::int32_t h = f0; h <= n / 2 + 2; h += f0) harmonic = harmonic || std::abs(k - h) <= 2;
    if (!harmonic) alias += p[k];
  }
  return 10.0 * std::log10(alias / total);
}

TEST(Waveshaper, OversamplingKeepsTheFoldedHarmonicsFarBelowANaiveShaper) {
  // A 3.2 kHz sine on an exact bin, driven into each curve: below 16 kHz,
  // where the half-band filters pass everything, the power between the
  // harmonics (what a shaper folds back from above the Nyquist frequency)
  // is measured against a shaper running at the plain rate.
  constexpr std::int32_t kN = 8192;
  constexpr std::int32_t kBin = 595;       // 3203.5 Hz
  constexpr std::int32_t kLastBin = 2972;  // 16 kHz
  const double hz = kBin * 44100.0 / kN;
  const std::vector<float> x = testing::sine(hz, 0.9, 256 * 48);
  struct Case {
    int shape;
    float driveDb;
  };
  for (const Case& c : {Case{0, 12}, Case{0, 24}, Case{1, 0}, Case{1, 12}, Case{2, 6}, Case{2, 12}}) {
    ShaperRig rig(c.shape, c.driveDb, 0.0f, 0.8f);
    rig.a->left = x;
    const std::vector<float> y = rig.run(48);
    std::vector<float> naive(x.size());
    const float drive = dbToGain(c.driveDb);
    const float k = 1.0f - 1.0f / 0.9f;  // parameter 4 = 0.8
    for (std::size_t n = 0; n < x.size(); ++n) naive[n] = Waveshaper::shapeSample(c.shape, drive * x[n], k);
    const double oversampled = aliasDb(y, 2048, kN, kBin, kLastBin);
    const double plain = aliasDb(naive, 2048, kN, kBin, kLastBin);
    EXPECT_LT(oversampled, plain - 20.0) << "shape " << c.shape << " drive " << c.driveDb << ": " << oversampled
                                         << " vs " << plain << " dB";
  }
}

TEST(Waveshaper, UnpluggedIsSilentAndItsFiltersStandStill) {
  ShaperRig rig(2, 0.0f, 0.0f, 0.0f);
  rig.disconnect(0);
  rig.device->output(0).data[0][1] = 1.0f;
  const std::vector<float> y = rig.run(3);
  for (float v : y) ASSERT_EQ(v, 0.0f);
  EXPECT_FALSE(rig.device->isSounding(true));

  // Its filters stood still: plugged in again, it gives to the bit what a
  // fresh waveshaper gives for the same samples from its first block. (The
  // source played its first three blocks while unplugged.)
  const std::vector<float> x = testing::sine(997.0, 0.9, 256 * 11);
  rig.a->left = x;
  rig.connect(0, 1);
  const std::vector<float> replugged = rig.run(8);
  ShaperRig fresh(2, 0.0f, 0.0f, 0.0f);
  fresh.a->left.assign(x.begin() + 3 * 256, x.end());
  const std::vector<float> reference = fresh.run(8);
  for (std::size_t n = 0; n < reference.size(); ++n) ASSERT_EQ(replugged[n], reference[n]) << n;
  EXPECT_NE(reference[1000], 0.0f);
}

// Four samples at once against one at a time: the same bits for every
// shape (and one outside 0-2), each lane with its own curvature, over signs,
// zeros of both signs, tiny, huge and non-finite inputs.
TEST(Waveshaper, ShapingFourAtOnceGivesTheSameBitsAsOneAtATime) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> xs = {0.0f, -0.0f, 1e-40f, -1e-40f, 0.3f, -0.3f, 1.0f, -1.0f, 1.0000001f, -3.5f,
                           250.0f, -1e30f, inf, -inf, nan, 0.999f};
  std::uint32_t seed = 3u;
  for (int n = 0; n < 400; ++n) {
    seed = seed * 1664525u + 1013904223u;
    xs.push_back(8.0f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f));
  }
  const float ks[4] = {-1.0f, -0.5f, -0.001f, -0.9f};
  for (const std::int32_t shape : {0, 1, 2, 7}) {
    for (std::size_t at = 0; at + 4 <= xs.size(); ++at) {
      float out[4];
      Waveshaper::shapeFour(shape, &xs[at], ks, out);
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                  std::bit_cast<std::uint32_t>(Waveshaper::shapeSample(shape, xs[at + i], ks[i])))
            << shape << " " << xs[at + i] << " " << ks[i];
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
