#include "dsp/dc_blocker.h"

#include <numbers>

namespace vellamorn {

void DcBlocker::init() {
  state[0] = state[1] = 0.0f;
  coefficient = 0.0f;
  cutoff = 5.0f;
}

void DcBlocker::reset() { state[0] = state[1] = 0.0f; }

void DcBlocker::setSampleRate(float rate) {
  coefficient = static_cast<float>(std::numbers::pi * 2.0 * (cutoff / rate));
}

void DcBlocker::process(SampleBuffer& buffer, std::uint32_t& denormalNoise) {
  buffer.addDenormalNoise(denormalNoise);
  for (int c = 0; c < buffer.channels; ++c) {
    float s = state[c];
    float* x = buffer.data[c];
    for (int j = 0; j < buffer.frames; ++j) {
      const float in = x[j];
      x[j] = in - s;
      s = s + coefficient * (in - s);
    }
    state[c] = s;
  }
}

}  // namespace vellamorn
