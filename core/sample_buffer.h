// A block of float samples for one or two channels: the currency in which
// devices exchange audio (2 x 256 frames) and control signals (a few points
// per block, read back with linear interpolation by valueAt).
#pragma once

#include <cstdint>

#include "core/audio_format.h"

namespace vellamorn {

class SampleBuffer {
 public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kBlockFrames = vellamorn::kBlockFrames;

  SampleBuffer() = default;
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;
  ~SampleBuffer() { release(); }

  // Allocates one zeroed array of `frames` floats per channel; the arrays
  // belong to the buffer until it is destroyed or initialised again.
  void init(int channelCount, int frameCount);
  // Returns the arrays the buffer owns and leaves it empty.
  void release();

  // A one-channel view of an array that somebody else owns.
  void viewOf(float* samples, int length);

  void clear();
  // copyTo and addTo take their counts from this buffer: the destination must
  // have at least as many channels and frames.
  void copyTo(SampleBuffer& dst) const;
  void addTo(SampleBuffer& dst) const;
  // A linear fade from full level at the first frame to silence at the last.
  void fadeOut();
  // Adds values of magnitude 2^-67 to 2^-66 with pseudo-random signs, so that
  // recursive state fed with silence never decays into denormals. `noise` is
  // the generator's state, advanced once per sample.
  // The generator runs in vector lanes, eight wide where the processor has
  // AVX2, four wide otherwise.
  void addDenormalNoise(std::uint32_t& noise);
  // The eight-lane form when `avx2` is true (and the build has it), else
  // the four-lane one; addDenormalNoise passes cpuHasAvx2(). For the test
  // that holds both to the plain loop.
  void addDenormalNoiseWith(std::uint32_t& noise, bool avx2);
  // The same, one sample at a time: the reference for the vector forms,
  // which must give the same samples and the same final state.
  void addDenormalNoisePlain(std::uint32_t& noise);

  // Whether every sample of every channel is finite (no NaN, no infinity).
  bool allFinite() const;

  // Makes this a control-rate buffer: one point every `step` frames, where
  // step is the largest power of two not above x (at most 256).
  void setControlStep(float x);
  // The control signal at frame i of the block, 0 <= i <= 256, interpolated
  // linearly between points; frame 256 is `endValue`.
  float valueAt(int i) const;

  float* data[kMaxChannels] = {nullptr, nullptr};
  std::int32_t channels = 0;
  std::int32_t frames = 0;
  bool owned = false;
  std::int32_t step = 0;
  std::int32_t stepShift = 0;
  float endValue = 0.0f;

 private:
  void addDenormalNoiseFourLanes(std::uint32_t& noise);
};

}  // namespace vellamorn
