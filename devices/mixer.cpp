#include "devices/mixer.h"

#include <cmath>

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
    const float g0 = gainAt(i, 0);
    // Both stereo channels, each re-evaluating the control points. Every
    // segment aims from the running gain, so rounding does not accumulate.
    for (int c = 0; c < 2; ++c) {
      float g = g0;
      std::int32_t pos = 0;
      float* o = out.data[c];
      const float* x = in.data[c];
      for (std::int32_t k = 0; k < res.points; ++k) {
        const std::int32_t end = pos + res.step;
        const float gNext = gainAt(i, end);
        const float inc = (gNext - g) / static_cast<float>(res.step);
        for (std::int32_t j = pos; j < end; ++j) {
          o[j] = o[j] + g * x[j];
          g = g + inc;
        }
        pos = end;
      }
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

}  // namespace vellamorn
