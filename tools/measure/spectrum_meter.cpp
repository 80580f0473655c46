#include "tools/measure/spectrum_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/audio_format.h"
#include "dsp/fft.h"

namespace vellamorn {

namespace {

constexpr int kTransform = 2 * SpectrumMeter::kFrame;  // zero-padded twice
constexpr double kBinHz = static_cast<double>(kSampleRateHz) / kTransform;
constexpr double kPi = 3.141592653589793;
// Pitches are read between these frequencies; below, a window of 186 ms
// holds too few cycles, and above, the fundamental of a note is rarely found.
constexpr double kLowestPitchHz = 35.0;
constexpr double kHighestPitchHz = 5000.0;
// A peak counts if it reaches this share of the frame's largest.
constexpr double kPeakShare = 0.1;
// Half the Hann window's main lobe, in bins of the padded transform.
constexpr int kLobeBins = 4;
// A frame quieter than this mean square (-90 dBFS) is silence.
constexpr double kSilence = 1e-9;
// A peak is read only where each half of the frame places it within this many
// cents of where the whole frame does: a steady partial. A pitch sweeping
// through the frame (a kick's drop, a glide), or a note that starts or
// changes inside it, is placed apart by the halves and its peak, smeared
// between the pitches it passed through, is not a note's tuning. A vibrato
// of up to about 18 cents either way still reads.
constexpr double kSteadyCents = 20.0;
// A peak is a partial, not a crest of noise, only where it stands this far
// above the spectrum around it: the median magnitude of the bins from
// kFloorNear to kFloorFar bins away on either side (past the window's main
// lobe, and narrow enough to pass between a low note's harmonics). Noise
// crests rise some 10 dB above that median; a Hann window's sidelobes lie
// more than 30 dB below a partial.
constexpr double kProminence = 10.0;  // 20 dB
constexpr int kFloorNear = 2 * kLobeBins;
constexpr int kFloorFar = 8 * kLobeBins;
// The most the partials of a frame may part in how their level changes from
// its first half to its second, in dB, for the frame to count as one steady
// timbre.
constexpr double kTimbreDb = 3.0;

// Harmonics whose place is compared with the grid, and their own offset from
// it: an in-tune note's third and sixth harmonics sit 1.955 cents above the
// grid's twelfth and nineteenth; the fifth and seventh are too far from it to
// be read.
double harmonicOffsetCents(long h) {
  switch (h) {
    case 1:
    case 2:
    case 4:
    case 8:
      return 0.0;
    case 3:
    case 6:
      return 1.955;
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

// The place of the peak at bin k between bins, in bins: a parabola through
// the log magnitudes of k and its neighbours.
double peakBin(const double* magnitude, int k) {
  const double a = std::log(magnitude[k - 1] + 1e-30);
  const double b = std::log(magnitude[k] + 1e-30);
  const double c = std::log(magnitude[k + 1] + 1e-30);
  const double bend = a - 2.0 * b + c;
  return k + (bend < 0.0 ? 0.5 * (a - c) / bend : 0.0);
}

// Magnitudes of bins 1 .. kTransform/2 - 1 of a packed real transform, in
// place of the packed pairs (bin k's pair sits at 2k, which is never below k,
// so it is read first).
void toMagnitudes(std::vector<double>& spectrum) {
  spectrum[0] = 0.0;
  for (int k = 1; k < kTransform / 2; ++k) spectrum[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
}

}  // namespace

SpectrumMeter::SpectrumMeter()
    : frame_(kFrame, 0.0),
      window_(kFrame),
      halfWindow_(kFrame / 2),
      spectrum_(kTransform, 0.0),
      halfSpectrum_{std::vector<double>(kTransform, 0.0), std::vector<double>(kTransform, 0.0)},
      floor_(2 * kFloorFar + 1, 0.0) {
  for (int j = 0; j < kFrame; ++j) window_[j] = 0.5 - 0.5 * std::cos(2.0 * kPi * (j + 0.5) / kFrame);
  for (int j = 0; j < kFrame / 2; ++j) halfWindow_[j] = 0.5 - 0.5 * std::cos(2.0 * kPi * (j + 0.5) / (kFrame / 2));
}

void SpectrumMeter::add(const float* samples, int frames) {
  for (int k = 0; k < frames; ++k) {
    frame_[filled_++] = samples[k];
    if (filled_ == kFrame) analyse(kFrame);
  }
}

void SpectrumMeter::flush() {
  if (filled_ > 0) analyse(filled_);
}

void SpectrumMeter::analyse(int filled) {
  for (int j = filled; j < kFrame; ++j) frame_[j] = 0.0;
  filled_ = 0;
  ++frames_;
  double windowEnergy = 0.0;
  double meanSquare = 0.0;
  for (int j = 0; j < kFrame; ++j) {
    spectrum_[j] = frame_[j] * window_[j];
    windowEnergy += window_[j] * window_[j];
    meanSquare += frame_[j] * frame_[j];
  }
  meanSquare /= kFrame;
  if (meanSquare < kSilence) return;
  ++sounding_;
  for (int j = kFrame; j < kTransform; ++j) spectrum_[j] = 0.0;
  fftReal(spectrum_.data(), kTransform, 1);

  toMagnitudes(spectrum_);

  // Level by band: Parseval over the one-sided bins, with the window's
  // energy taken out, gives each band's mean square over the frame.
  const double scale = 2.0 / (static_cast<double>(kTransform) * windowEnergy);
  for (int k = 1; k < kTransform / 2; ++k) {
    const double hz = k * kBinHz;
    if (hz < kBandLow[0]) continue;
    int band = kBandCount - 1;
    while (hz < kBandLow[band]) --band;
    bandPower_[band] += spectrum_[k] * spectrum_[k] * scale;
  }

  // Tuning: the peaks within a tenth of the largest; the lowest is taken for
  // the fundamental, and each peak at a harmonic of it that the grid can
  // judge gives its offset, weighted by its magnitude.
  const int low = static_cast<int>(kLowestPitchHz / kBinHz);
  const int high = static_cast<int>(kHighestPitchHz / kBinHz);
  double largest = 0.0;
  for (int k = low; k <= high; ++k) largest = std::fmax(largest, spectrum_[k]);
  if (largest <= 0.0) return;
  // Each half of the frame on its own, windowed and padded to the same
  // transform, so that its bins are the whole frame's.
  for (int half = 0; half < 2; ++half) {
    std::vector<double>& h = halfSpectrum_[half];
    for (int j = 0; j < kFrame / 2; ++j) h[j] = frame_[half * (kFrame / 2) + j] * halfWindow_[j];
    for (int j = kFrame / 2; j < kTransform; ++j) h[j] = 0.0;
    fftReal(h.data(), kTransform, 1);
    toMagnitudes(h);
  }
  double fundamental = 0.0;
  double frameSum = 0.0;
  double frameWeight = 0.0;
  // How much the level of each partial read changed from the first half of
  // the frame to the second, in dB: the lowest and the highest.
  double lowestChange = std::numeric_limits<double>::infinity();
  double highestChange = -std::numeric_limits<double>::infinity();
  for (int k = low; k <= high; ++k) {
    const double m = spectrum_[k];
    if (m < kPeakShare * largest || m <= spectrum_[k - 1] || m < spectrum_[k + 1]) continue;
    // The largest within the window's main lobe: the sidebands of a vibrato
    // or of a gate (a few hertz away) are not notes.
    bool largestNearby = true;
    for (int j = k - kLobeBins; j <= k + kLobeBins && largestNearby; ++j) largestNearby = spectrum_[j] <= m;
    if (!largestNearby || !prominent(k)) continue;
    const double hz = peakBin(spectrum_.data(), k) * kBinHz;
    if (fundamental == 0.0) fundamental = hz;
    const double ratio = hz / fundamental;
    const long h = std::lround(ratio);
    const double expected = harmonicOffsetCents(h);
    if (std::isnan(expected) || std::fabs(ratio - static_cast<double>(h)) > 0.01 * static_cast<double>(h)) continue;
    const double first = steadyIn(halfSpectrum_[0], k, hz);
    const double second = steadyIn(halfSpectrum_[1], k, hz);
    if (first <= 0.0 || second <= 0.0) continue;
    const double change = 20.0 * std::log10(second / first);
    lowestChange = std::fmin(lowestChange, change);
    highestChange = std::fmax(highestChange, change);
    const double note = 69.0 + 12.0 * std::log2(hz / 440.0);
    frameSum += m * (100.0 * (note - std::round(note)) - expected);
    frameWeight += m;
  }
  // A note whose partials rise and fall together (a decay, a swell) keeps its
  // pitch; one whose timbre changes across the frame is under a filter or a
  // mix that moves, and a low-pass that closes delays the sound more and
  // more and so flattens every partial by the same cents while it closes.
  if (frameWeight <= 0.0 || highestChange - lowestChange > kTimbreDb) return;
  ++pitched_;
  // The frame's reading counts with the weight of its peaks, so the mean over
  // frames is the mean over every peak read.
  const double cents = frameSum / frameWeight;
  centsSum_ += frameSum;
  centsSquares_ += frameWeight * cents * cents;
  centsWeight_ += frameWeight;
}

bool SpectrumMeter::prominent(int k) {
  int n = 0;
  for (int j = k - kFloorFar; j <= k + kFloorFar; ++j) {
    if (std::abs(j - k) >= kFloorNear && j >= 1 && j < kTransform / 2) floor_[n++] = spectrum_[j];
  }
  if (n == 0) return false;
  std::nth_element(floor_.begin(), floor_.begin() + n / 2, floor_.begin() + n);
  return spectrum_[k] >= kProminence * floor_[n / 2];
}

double SpectrumMeter::steadyIn(const std::vector<double>& half, int k, double hz) const {
  // A half frame's main lobe is twice as wide: its peak is looked for within
  // that lobe around the whole frame's.
  const int reach = 2 * kLobeBins;
  int best = k;
  for (int j = std::max(1, k - reach); j <= std::min(kTransform / 2 - 2, k + reach); ++j) {
    if (half[j] > half[best]) best = j;
  }
  if (half[best] <= 0.0 || half[best] <= half[best - 1] || half[best] < half[best + 1]) return 0.0;
  const double cents = 1200.0 * std::log2(peakBin(half.data(), best) * kBinHz / hz);
  return std::fabs(cents) <= kSteadyCents ? half[best] : 0.0;
}

double SpectrumMeter::bandLevelDb(int band) const {
  if (frames_ == 0 || bandPower_[band] <= 0.0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(bandPower_[band] / static_cast<double>(frames_));
}

double SpectrumMeter::tuningCents() const {
  return centsWeight_ > 0.0 ? centsSum_ / centsWeight_ : std::numeric_limits<double>::quiet_NaN();
}

double SpectrumMeter::tuningSpreadCents() const {
  if (centsWeight_ <= 0.0) return std::numeric_limits<double>::quiet_NaN();
  const double mean = centsSum_ / centsWeight_;
  return std::sqrt(std::fmax(0.0, centsSquares_ / centsWeight_ - mean * mean));
}

double SpectrumMeter::pitchedShare() const {
  return sounding_ > 0 ? static_cast<double>(pitched_) / static_cast<double>(sounding_) : 0.0;
}

}  // namespace vellamorn
