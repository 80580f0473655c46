// What a mixing engineer reads off one channel's spectrum over a render:
// its level by band (octaves, roughly), and how far its notes sit from the
// 440 Hz grid of equal temperament, in cents. The signal is taken in frames
// of kFrame samples (Hann window, zero-padded twice); a pitch is read only
// from peaks that both halves of the frame place where the whole frame does
// (steady partials, not sweeps or note changes). Buffers are made with the
// meter, so measuring allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vellamorn {

class SpectrumMeter {
 public:
  static constexpr int kFrame = 8192;
  // Band edges in Hz: kBandCount bands from 20 Hz to the top of the spectrum.
  static constexpr int kBandCount = 10;
  static constexpr std::array<double, kBandCount> kBandLow = {20, 60, 120, 250, 500, 1000, 2000, 4000, 8000, 16000};

  SpectrumMeter();

  // `frames` samples of the signal (one side, or a mix of the two).
  void add(const float* samples, int frames);
  // Analyses what is left in the frame buffer (zero-padded).
  void flush();

  // RMS level in dBFS of the band's part of the signal over everything added
  // (-infinity for none).
  double bandLevelDb(int band) const;
  // The weighted mean offset of the signal's pitches from the nearest note
  // of the 440 Hz grid, in cents (-50 to +50); NaN where nothing pitched was
  // found.
  double tuningCents() const;
  // The share of frames in which a pitch was read (0 to 1 of the frames that
  // were not silent).
  double pitchedShare() const;

 private:
  void analyse(int filled);
  // Whether a half frame's spectrum has the peak found at bin k (at `hz`) in
  // the whole frame at the same pitch, within a few cents.
  bool steadyIn(const std::vector<double>& half, int k, double hz) const;

  std::vector<double> frame_;
  std::vector<double> window_;
  std::vector<double> halfWindow_;
  std::vector<double> spectrum_;  // the packed real FFT, then magnitudes
  std::array<std::vector<double>, 2> halfSpectrum_;  // the same for each half of the frame
  int filled_ = 0;
  std::int64_t frames_ = 0;  // frames analysed, silent ones included
  std::int64_t sounding_ = 0;
  std::int64_t pitched_ = 0;
  std::array<double, kBandCount> bandPower_ = {};  // sums over frames of mean-square power
  double centsSum_ = 0.0;
  double centsWeight_ = 0.0;
};

}  // namespace vellamorn
