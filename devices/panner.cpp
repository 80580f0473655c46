#include "devices/panner.h"

#include "devices/crossfade_law.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

Panner::Panner(const DeviceSetup& setup)
    : Device(setup) {}

void Panner::setParam(std::int32_t index, float value) {
  if (index == kPan) {
    pan = value;
  } else if (index == kLawIndex) {
    lawIndex = static_cast<std::int32_t>(value);
    lawShape = crossfadeLawShape(lawIndex);
    compensation = static_cast<float>(1.0 / crossfadeCentreGain(lawIndex));
  }
}

void Panner::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) { restart = true; }

float Panner::gainAt(std::int32_t channelIndex, std::int32_t frame) const {
  const float position = modSum(*modGroups[0], frame) + pan;
  const float law = crossfadeLaw(lawShape, channelIndex == 0 ? 1.0f - position : position);
  return law * compensation;
}

void Panner::render(const BlockContext& /*context*/) {
  SampleBuffer& out = outputs[0];
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  const SampleBuffer& in = inputBuffer(0);
  const ControlResolution res = groupResolution(*modGroups[0]);
  for (std::int32_t c = 0; c < 2; ++c) {
    Ramp& ramp = gainRamps[c];
    if (restart) ramp.start(gainAt(c, 0));
    ramp.blockStart = ramp.current;
    const float* x = in.data[c];
    float* o = out.data[c];
    std::int32_t pos = 0;
    for (std::int32_t k = 0; k < res.points; ++k) {
      const std::int32_t end = pos + res.step;
      ramp.setTowards(gainAt(c, end), res.step);
      for (std::int32_t j = pos; j < end; ++j) {
        o[j] = ramp.current * x[j];
        ramp.advance();
      }
      pos = end;
    }
  }
  restart = false;
}

bool Panner::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

}  // namespace vellamorn
