// What a mixing engineer reads off one channel's spectrum over a render:
// its level by band (octaves, roughly), and how far its notes sit from the
// 440 Hz grid of equal temperament, in cents. The signal is taken in frames
// of kFrame samples (Hann window, zero-padded twice); a pitch is read only
// from peaks that stand clear of the spectrum around them (partials, not
// noise) and that both halves of the frame place where the whole frame does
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
  // How far the readings of single frames stray from that mean: their
  // standard deviation in cents, each frame weighted as its peaks are. A
  // steady note reads within a few cents frame after frame; a pitch that
  // moves (a filter closing fast delays the sound more and more and so
  // flattens every partial while it closes) spreads them. NaN where nothing
  // pitched was found.
  double tuningSpreadCents() const;
  // The share of frames in which a pitch was read (0 to 1 of the frames that
  // were not silent).
  double pitchedShare() const;

 private:
  void analyse(int filled);
  // The magnitude of the peak a half frame's spectrum has where the whole
  // frame has it at bin k (at `hz`), at the same pitch within a few cents;
  // 0 where it has none.
  double steadyIn(const std::vector<double>& half, int k, double hz) const;
  // Whether the peak at bin k stands clear of the spectrum around it.
  bool prominent(int k);

  std::vector<double> frame_;
  std::vector<double> window_;
  std::vector<double> halfWindow_;
  std::vector<double> spectrum_;  // the packed real FFT, then magnitudes
  std::array<std::vector<double>, 2> halfSpectrum_;  // the same for each half of the frame
  std::vector<double> floor_;  // the bins around a peak, to find their median
  int filled_ = 0;
  std::int64_t frames_ = 0;  // frames analysed, silent ones included
  std::int64_t sounding_ = 0;
  std::int64_t pitched_ = 0;
  std::array<double, kBandCount> bandPower_ = {};  // sums over frames of mean-square power
  double centsSum_ = 0.0;      // of each peak's offset times its magnitude
  double centsSquares_ = 0.0;  // of each frame's mean offset squared times its weight
  double centsWeight_ = 0.0;
};

}  // namespace vellamorn
