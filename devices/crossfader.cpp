/*
 * Sums two stereo inputs, each scaled by the crossfade law at the modulated position p: input 0 at
 * 1 - p, input 1 at p. Each gain glides through the block on its own Ramp. Render compares
 * isUpstream with inputSeen_ to notice a connection change, then restarts both gains from their
 * exact values, as noteOn does; restart_ is cleared after every render.
 */
#include "devices/crossfader.h"

#include "core/numeric.h"
#include "devices/control_glide.h"
#include "devices/crossfade_law.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

Crossfader::Crossfader(const DeviceSetup& setup) : Device(setup) {}

void Crossfader::setParam(std::int32_t index, float value) {
  if (index == kPosition) {
    position_ = value;
  } else if (index == kLawIndex) {
    // Only the derived shape is kept; law 2 gives 2 - 4 x 10^(-3/20), about -0.83.
    lawShape_ = crossfadeLawShape(wholePart(value));
  }
}

void Crossfader::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) { restart_ = true; }

float Crossfader::gainAt(std::int32_t input, std::int32_t frame) const {
  const float p = modSum(group(0), frame) + position_;
  // With p = 0.5 and law 0 (shape -2) each input gets -2 x 0.25 + 3 x 0.5 = 1.0.
  return crossfadeLaw(lawShape_, input == 0 ? 1.0f - p : p);
}

void Crossfader::render(const BlockContext& /*context*/) {
  for (std::int32_t i = 0; i < 2; ++i) {
    if (inputSeen_[i] != isUpstream(i)) {
      restart_ = true;
      inputSeen_[i] = isUpstream(i);
    }
  }
  const ControlResolution res = groupResolution(group(0));
  SampleBuffer& out = output(0);
  // Cleared because both inputs add into it; an input not upstream adds nothing and its ramp keeps
  // its old value.
  out.clear();
  for (std::int32_t i = 0; i < 2; ++i) {
    if (!inputSeen_[i]) continue;
    const SampleBuffer& in = inputBuffer(i);
    glideThroughBlock(
        gainRamps_[i], res, restart_, [&](std::int32_t frame) { return gainAt(i, frame); },
        [&](std::int32_t j, float gain) {
          out.data[0][j] = out.data[0][j] + gain * in.data[0][j];
          out.data[1][j] = out.data[1][j] + gain * in.data[1][j];
        });
  }
  restart_ = false;
}

bool Crossfader::isSounding(bool releasing) {
  if (latched()) return true;
  // Both upstream inputs are asked.
  bool any = false;
  for (std::int32_t i = 0; i < 2; ++i) {
    if (isUpstream(i) && input(i).source->isSounding(releasing)) any = true;
  }
  // When not releasing the result is false unless already latched.
  return latch(any && releasing);
}

void Crossfader::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(position_);
  archive.value(lawShape_);
  archive.value(inputSeen_);
  archive.value(gainRamps_);
  archive.value(restart_);
}

}  // namespace vellamorn
