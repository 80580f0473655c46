#include "devices/crossfader.h"

#include "devices/crossfade_law.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

Crossfader::Crossfader(const DeviceSetup& setup)
    : Device(setup) {}

void Crossfader::setParam(std::int32_t index, float value) {
  if (index == kPosition) {
    position = value;
  } else if (index == kLawIndex) {
    lawIndex = static_cast<std::int32_t>(value);
    lawShape = crossfadeLawShape(lawIndex);
  }
}

void Crossfader::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) { restart = true; }

float Crossfader::gainAt(std::int32_t input, std::int32_t frame) const {
  const float p = modSum(*modGroups[0], frame) + position;
  return crossfadeLaw(lawShape, input == 0 ? 1.0f - p : p);
}

void Crossfader::render(const BlockContext& /*context*/) {
  for (std::int32_t i = 0; i < 2; ++i) {
    if (inputSeen[i] != isUpstream(i)) {
      restart = true;
      inputSeen[i] = isUpstream(i);
    }
  }
  const ControlResolution res = groupResolution(*modGroups[0]);
  SampleBuffer& out = outputs[0];
  out.clear();
  for (std::int32_t i = 0; i < 2; ++i) {
    if (!inputSeen[i]) continue;
    const SampleBuffer& in = inputBuffer(i);
    Ramp& ramp = gainRamps[i];
    if (restart) ramp.start(gainAt(i, 0));
    ramp.blockStart = ramp.current;
    std::int32_t pos = 0;
    for (std::int32_t k = 0; k < res.points; ++k) {
      const std::int32_t end = pos + res.step;
      ramp.setTowards(gainAt(i, end), res.step);
      for (std::int32_t j = pos; j < end; ++j) {
        out.data[0][j] = out.data[0][j] + ramp.current * in.data[0][j];
        out.data[1][j] = out.data[1][j] + ramp.current * in.data[1][j];
        ramp.advance();
      }
      pos = end;
    }
  }
  restart = false;
}

bool Crossfader::isSounding(bool releasing) {
  if (soundingLatch) return true;
  // Both upstream inputs are asked.
  bool any = false;
  for (std::int32_t i = 0; i < 2; ++i) {
    if (isUpstream(i) && inputs[i].source->isSounding(releasing)) any = true;
  }
  if (any && releasing) soundingLatch = true;
  return soundingLatch;
}

}  // namespace vellamorn
