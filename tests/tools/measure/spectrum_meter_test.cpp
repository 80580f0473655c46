// The report's spectrum per channel: band levels against the RMS of known
// sines, and tuning against tones built off the grid by a known number of
// cents (plain, rich in harmonics, and bent by a vibrato), against a kick
// whose pitch drops onto its note, against a glide, which has no tuning,
// against noise, which has no pitch, and against notes under a closing
// low-pass, whose pitch the filter drags while it closes.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/measure/mix_report.h"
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


// `seconds` of a saw-like tone at `hz` (eight harmonics) struck every
// `spacing` seconds, each strike under a two-pole low-pass whose cutoff
// closes from `openHz` to `closedHz` (an exponential sweep with a time
// constant of `closeSeconds`), as a bass under a filter envelope sounds.
std::vector<float> filteredNotes(double hz, int harmonics, double openHz, double closedHz, double closeSeconds,
                                 double spacing, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
  const std::size_t step = static_cast<std::size_t>(spacing * kRate);
  double phase = 0.0;
  double z1 = 0.0, z2 = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i % step) / kRate;
    phase += 2.0 * std::numbers::pi * hz / kRate;
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) v += std::sin(h * phase) / h;
    // A state-variable low-pass, its cutoff set every sample.
    const double cutoff = closedHz + (openHz - closedHz) * std::exp(-t / closeSeconds);
    const double f = 2.0 * std::sin(std::numbers::pi * cutoff / kRate);
    const double q = 1.2;  // damping: a little below a Butterworth's resonance
    const double high = v - z2 - q * z1;
    z1 += f * high;
    z2 += f * z1;
    x[i] = static_cast<float>(0.4 * z2);
  }
  return x;
}

// `seconds` of hats: white noise through a one-pole high-pass near 6 kHz,
// struck every `spacing` seconds and falling 40 dB in 60 ms.
std::vector<float> noiseHats(double spacing, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
  const std::size_t step = static_cast<std::size_t>(spacing * kRate);
  std::uint32_t state = 12345u;
  double last = 0.0, lastOut = 0.0;
  const double a = 0.5;
  for (std::size_t i = 0; i < x.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    lastOut = a * (lastOut + white - last);
    last = white;
    const double t = static_cast<double>(i % step) / kRate;
    x[i] = static_cast<float>(0.6 * lastOut * std::pow(10.0, -2.0 * t / 0.06));
  }
  return x;
}

SpectrumMeter measured(const std::vector<float>& x) {
  SpectrumMeter meter;
  meter.add(x.data(), static_cast<int>(x.size()));
  meter.flush();
  return meter;
}

TEST(SpectrumMeter, NoiseHasNoPitch) {
  // Crests of noise stand some 10 dB above the spectrum around them, never
  // the 20 dB a partial does.
  for (const double spacing : {0.125, 0.25, 0.5}) {
    const SpectrumMeter meter = measured(noiseHats(spacing, 6.0));
    EXPECT_TRUE(std::isnan(meter.tuningCents())) << spacing << ": " << meter.tuningCents();
    EXPECT_EQ(meter.pitchedShare(), 0.0) << spacing;
  }
}

TEST(SpectrumMeter, ANoteUnderAClosingLowPassReadsOnTheGridOrSpreads) {
  // A closing low-pass delays the sound more and more while it closes, and
  // so lowers every partial by the same cents: read regardless, in-tune A
  // notes came out up to 7 cents (eight harmonics) and 21 cents (a sine)
  // flat. Frames whose partials change their balance are not read; a sine,
  // which has no balance to change, spreads its readings instead.
  const struct {
    const char* what;
    std::vector<float> signal;
    bool steady;
  } cases[] = {
      {"A1, eight harmonics, closing in 20 ms", filteredNotes(55.0, 8, 3000.0, 150.0, 0.02, 0.5, 6.0), true},
      {"A2, eight harmonics, closing in 20 ms", filteredNotes(110.0, 8, 3000.0, 150.0, 0.02, 0.5, 6.0), true},
      {"A1, eight harmonics, closing in 50 ms", filteredNotes(55.0, 8, 3000.0, 150.0, 0.05, 0.5, 6.0), true},
      {"A2, eight harmonics, closing in 50 ms", filteredNotes(110.0, 8, 3000.0, 150.0, 0.05, 0.5, 6.0), true},
      {"A2, eight harmonics, closing in 300 ms", filteredNotes(110.0, 8, 3000.0, 150.0, 0.3, 0.5, 6.0), true},
      {"A2 sine, the cutoff passing it in 50 ms", filteredNotes(110.0, 1, 3000.0, 40.0, 0.05, 0.5, 6.0), false},
      {"A1 sine, the cutoff passing it in 100 ms", filteredNotes(55.0, 1, 3000.0, 40.0, 0.1, 0.5, 6.0), false},
      {"A2 sine, the cutoff passing it in 300 ms", filteredNotes(110.0, 1, 3000.0, 40.0, 0.3, 0.5, 6.0), true},
  };
  for (const auto& c : cases) {
    const SpectrumMeter meter = measured(c.signal);
    if (c.steady) {
      EXPECT_NEAR(meter.tuningCents(), 0.0, 3.0) << c.what;
      EXPECT_LT(meter.tuningSpreadCents(), 6.0) << c.what;
    } else {
      EXPECT_GT(meter.tuningSpreadCents(), 7.0) << c.what;
    }
  }
}

TEST(SpectrumMeter, ASteadyNoteSpreadsItsReadingsLittleAndAVibratoSome) {
  EXPECT_LT(measured(tone(659.2551, 0.3, 3.0, 3)).tuningSpreadCents(), 0.5);
  const double vibrato = measured(tone(391.9954, 0.5, 3.0, 1, 18.0)).tuningSpreadCents();
  EXPECT_GT(vibrato, 3.0);
  EXPECT_LT(vibrato, 6.5);
}

TEST(SpectrumReport, GivesATuningFigureOnlyForASteadyPitchedReading) {
  std::vector<SpectrumMeter> meters(kChannelCount);
  auto feed = [&meters](int c, const std::vector<float>& x) {
    meters[c].add(x.data(), static_cast<int>(x.size()));
    meters[c].flush();
  };
  feed(0, tone(110.0, 0.3, 6.0, 8));
  feed(1, noiseHats(0.25, 6.0));
  feed(2, filteredNotes(110.0, 1, 3000.0, 40.0, 0.05, 0.5, 6.0));
  feed(3, filteredNotes(110.0, 8, 3000.0, 150.0, 0.05, 0.5, 6.0));
  ChannelLabels labels;
  labels[0] = "tone";
  labels[1] = "hat";
  labels[2] = "sweep";
  labels[3] = "bass";
  // Channel 5 is silent; the others the song has not.
  const std::string report = spectrumReport(meters.data(), labels, 0b101111u);
  auto row = [&report](const std::string& start) {
    const std::size_t at = report.find("\n" + start);
    return at == std::string::npos ? std::string() : report.substr(at + 1, report.find('\n', at + 1) - at - 1);
  };
  // The last two words of a row: the cents and the share read.
  auto tuning = [&row](const std::string& start) {
    std::istringstream words(row(start));
    std::vector<std::string> all{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    return all.size() < 2 ? std::pair<std::string, std::string>() : std::pair{all[all.size() - 2], all.back()};
  };
  EXPECT_NEAR(std::stod(tuning("  00 tone ").first), 0.0, 0.5) << report;
  EXPECT_EQ(tuning("  01 hat ").first, "-") << report;
  EXPECT_EQ(tuning("  01 hat ").second, "-") << report;
  // Read in many frames, but the readings part: no figure, only the share.
  EXPECT_EQ(tuning("  02 sweep").first, "-") << report;
  EXPECT_EQ(tuning("  02 sweep").second.back(), '%') << report;
  EXPECT_NEAR(std::stod(tuning("  03 bass ").first), 0.0, 3.0) << report;
  EXPECT_NE(row("  05 ").find(" silent"), std::string::npos) << report;
  EXPECT_EQ(row("  04 "), "") << report;
  EXPECT_EQ(row("  13 "), "") << report;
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
