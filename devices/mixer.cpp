#include "devices/mixer.h"

#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

Mixer::Mixer(const DeviceSetup& setup) : Device(setup) {}

void Mixer::setParam(std::int32_t index, float value) {
  if (index >= kGain0 && index <= kGain3) gainDb_[index - kGain0] = value;
}

float Mixer::gainAt(std::int32_t i, std::int32_t frame) const {
  // The level in dB and its division by 20 are kept in extended precision,
  // the power in double, the gain stored as a float.
  const long double exponent =
      (static_cast<long double>(modSum(group(i), frame)) + static_cast<long double>(gainDb_[i])) / 20.0L;
  return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

void Mixer::render(const BlockContext& /*context*/) {
  // An unreachable mixer keeps its last output and costs nothing.
  if (!isReachable()) return;
  SampleBuffer& out = output(0);
  out.clear();
  for (std::int32_t i = 0; i < inputCount(); ++i) {
    if (!isUpstream(i)) continue;
    const SampleBuffer& in = inputBuffer(i);
    const ControlResolution res = groupResolution(group(i));
    // The gain ramp, frame by frame, once for both sides. Every segment
    // aims from the running gain, so rounding does not accumulate.
    float gains[SampleBuffer::kBlockFrames];
    float g = gainAt(i, 0);
    std::int32_t pos = 0;
    for (std::int32_t k = 0; k < res.points; ++k) {
      const std::int32_t end = pos + res.step;
      const float gNext = gainAt(i, end);
      const float inc = (gNext - g) / static_cast<float>(res.step);
      for (std::int32_t j = pos; j < end; ++j) {
        gains[j] = g;
        g = g + inc;
      }
      pos = end;
    }
    const std::int32_t frames = pos;
    for (int c = 0; c < 2; ++c) {
      float* o = out.data[c];
      const float* x = in.data[c];
      std::int32_t j = 0;
#if defined(__SSE2__)
      for (; j + 4 <= frames; j += 4) {
        _mm_storeu_ps(o + j, _mm_add_ps(_mm_loadu_ps(o + j), _mm_mul_ps(_mm_loadu_ps(gains + j), _mm_loadu_ps(x + j))));
      }
#endif
      for (; j < frames; ++j) o[j] = o[j] + gains[j] * x[j];
    }
  }
}

bool Mixer::isSounding(bool releasing) {
  if (latched()) return true;
  // Every upstream input is asked, also after one has answered true.
  bool any = false;
  for (std::int32_t i = 0; i < inputCount(); ++i) {
    if (isUpstream(i) && input(i).source->isSounding(releasing)) any = true;
  }
  return latch(any);
}

void Mixer::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(gainDb_);
}

}  // namespace vellamorn
