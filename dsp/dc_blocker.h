// One-pole high-pass at 5 Hz that keeps a voice's output free of offset.
#pragma once

#include "core/sample_buffer.h"

namespace vellamorn {

class DcBlocker {
 public:
  void init();
  void reset();
  // Derives the coefficient for `rate` (Hz): 2 pi cutoff / rate, about
  // 0.000712 at 44100 Hz.
  void setSampleRate(float rate);
  // Filters the buffer in place (after adding denormal noise to it). Two
  // channels run side by side in vector lanes, one frame after another,
  // with the operations of the plain loop per lane.
  void process(SampleBuffer& buffer, std::uint32_t& denormalNoise);
  // The same one channel after the other: the reference for process.
  void processPlain(SampleBuffer& buffer, std::uint32_t& denormalNoise);

  float state[SampleBuffer::kMaxChannels] = {0.0f, 0.0f};
  float coefficient = 0.0f;
  float cutoff = 0.0f;  // Hz

 private:
  void filterPlain(SampleBuffer& buffer);
};

}  // namespace vellamorn
