// The report's spectrum per channel: band levels against the RMS of known
// sines, and tuning against tones built off the grid by a known number of
// cents (plain, rich in harmonics, and bent by a vibrato), against a kick
// whose pitch drops onto its note, and against a glide, which has no tuning.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "tools/measure/spectrum_meter.h"

namespace vellamorn {
namespace {

constexpr double kRate = 44100.0;

// `seconds` of a tone at `hz`: harmonics 1..harmonics at 1/h of `amplitude`,
// the pitch swung by `vibratoCents` (0 to that, or either way when
// `bothWays`) at 7 Hz.
std::vector<float> tone(double hz, double amplitude, double seconds, int harmonics = 1, double vibratoCents = 0.0,
                        bool bothWays = true) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double swing = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 7.0 * static_cast<double>(i) / kRate);
    const double cents = vibratoCents * (bothWays ? 2.0 * swing - 1.0 : swing);
    phase += 2.0 * std::numbers::pi * hz * std::pow(2.0, cents / 1200.0) / kRate;
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) v += std::sin(h * phase) / h;
    x[i] = static_cast<float>(amplitude * v);
  }
  return x;
}

// `seconds` of kicks every `spacing` seconds: a sine whose pitch drops
// `dropSemitones` onto `hz` over 40 ms (the drop's share falling as the square
// of the time left), its level falling 20 dB in 145 ms.
std::vector<float> kicks(double hz, double dropSemitones, double spacing, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
  const std::size_t step = static_cast<std::size_t>(spacing * kRate);
  for (std::size_t start = 0; start < x.size(); start += step) {
    double phase = 0.0;
    for (std::size_t i = start; i < x.size() && i < start + step; ++i) {
      const double t = static_cast<double>(i - start) / kRate;
      const double left = std::fmax(0.0, 1.0 - t / 0.04);
      phase += 2.0 * std::numbers::pi * hz * std::pow(2.0, dropSemitones * left * left / 12.0) / kRate;
      x[i] = static_cast<float>(0.8 * std::sin(phase) * std::pow(10.0, -t / 0.145));
    }
  }
  return x;
}

double measureCents(const std::vector<float>& x) {
  SpectrumMeter meter;
  meter.add(x.data(), static_cast<int>(x.size()));
  meter.flush();
  return meter.tuningCents();
}

TEST(SpectrumMeter, ReadsTheTuningInCents) {
  const struct {
    const char* what;
    std::vector<float> signal;
    double cents, tolerance;
  } cases[] = {
      {"A4 10 cents sharp", tone(440.0 * std::pow(2.0, 10.0 / 1200.0), 0.5, 3.0), 10.0, 0.5},
      {"C3 20 cents flat, eight harmonics", tone(130.8128 * std::pow(2.0, -20.0 / 1200.0), 0.3, 3.0, 8), -20.0, 1.0},
      {"E5 in tune, quiet", tone(659.2551, 0.01, 3.0, 3), 0.0, 0.5},
      {"G4 with a vibrato of 18 cents either way", tone(391.9954, 0.5, 3.0, 1, 18.0), 0.0, 1.5},
      {"G4 with a vibrato bending 18 cents upward only", tone(391.9954, 0.5, 3.0, 1, 18.0, false), 9.0, 1.5},
      // Read during the drop too, the kicks come out 16 cents sharp; the
      // steady body after it is on the grid.
      {"kicks dropping three octaves onto G1", kicks(48.9994, 36.0, 0.562, 4.0), 0.0, 1.5},
  };
  for (const auto& c : cases) EXPECT_NEAR(measureCents(c.signal), c.cents, c.tolerance) << c.what;
}

TEST(SpectrumMeter, AGlideHasNoTuning) {
  // An octave a second from 200 Hz: each half of a frame hears the pitch
  // about a third of a semitone away from the other, in every frame.
  std::vector<float> x(static_cast<std::size_t>(3.0 * kRate));
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    phase += 2.0 * std::numbers::pi * 200.0 * std::pow(2.0, static_cast<double>(i) / kRate) / kRate;
    x[i] = static_cast<float>(0.5 * std::sin(phase));
  }
  SpectrumMeter meter;
  meter.add(x.data(), static_cast<int>(x.size()));
  meter.flush();
  EXPECT_TRUE(std::isnan(meter.tuningCents())) << meter.tuningCents();
  EXPECT_EQ(meter.pitchedShare(), 0.0);
}

TEST(SpectrumMeter, ReadsEachBandsLevel) {
  // 700 Hz at 0.5 (RMS -9.03 dBFS) and 3 kHz at 0.1 (RMS -23.01 dBFS), four
  // frames exactly.
  std::vector<float> x = tone(700.0, 0.5, 4.0 * SpectrumMeter::kFrame / kRate);
  const std::vector<float> high = tone(3000.0, 0.1, 4.0 * SpectrumMeter::kFrame / kRate);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += high[i];
  SpectrumMeter meter;
  meter.add(x.data(), static_cast<int>(x.size()));
  meter.flush();
  EXPECT_NEAR(meter.bandLevelDb(4), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.2);
  EXPECT_NEAR(meter.bandLevelDb(6), 20.0 * std::log10(0.1 / std::sqrt(2.0)), 0.2);
  for (int band : {0, 1, 2, 8, 9}) EXPECT_LT(meter.bandLevelDb(band), -80.0) << band;
}

TEST(SpectrumMeter, SilenceHasNoLevelAndNoTuning) {
  SpectrumMeter meter;
  const std::vector<float> silence(3 * SpectrumMeter::kFrame, 0.0f);
  meter.add(silence.data(), static_cast<int>(silence.size()));
  meter.flush();
  EXPECT_TRUE(std::isnan(meter.tuningCents()));
  EXPECT_EQ(meter.pitchedShare(), 0.0);
  for (int band = 0; band < SpectrumMeter::kBandCount; ++band) {
    EXPECT_TRUE(std::isinf(meter.bandLevelDb(band)) && meter.bandLevelDb(band) < 0) << band;
  }
}

}  // namespace
}  // namespace vellamorn
