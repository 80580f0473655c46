// Loudness after ITU-R BS.1770 / EBU R 128, measured by libebur128 on the
// 16-bit mix: integrated loudness and true peak over the whole song, and
// over each span (order position) alone. Builds without
// libebur128 (the Windows cross build) measure nothing: available() is false
// and every figure is NaN.
#pragma once

#include <cstdint>
#include <memory>

namespace vellamorn {

class LoudnessMeter {
 public:
  // Measures `spans` spans besides the whole.
  explicit LoudnessMeter(int spans);
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;
  ~LoudnessMeter();

  static bool available();

  // `frames` interleaved stereo frames of span `span`.
  void add(int span, const std::int16_t* pcm, int frames);
  // The same for floats at full scale 1, which may go beyond it: what the
  // mix would be before its conversion clips it.
  void add(int span, const float* samples, int frames);

  // Gated integrated loudness in LUFS; -infinity for silence or a stretch
  // shorter than one 400 ms gating block.
  double integrated() const;
  double spanLoudness(int span) const;
  // The largest true peak of either side, in dBTP (4x oversampled): over
  // the whole, and over one span (-infinity for one that never played).
  double truePeakDb() const;
  double spanTruePeakDb(int span) const;

 private:
  struct States;  // libebur128's, where the build has it
  std::unique_ptr<States> states_;
};

}  // namespace vellamorn
