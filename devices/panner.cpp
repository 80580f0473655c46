/*
 * Pans one stereo input by scaling each channel with a crossfade-law gain. gainAt takes the
 * position from group 0's modulation plus pan_, mirrors it for channel 0, and multiplies by
 * compensation_, which stays 0 until a law index arrives. render glides each channel's gain
 * through the block on its own ramp.
 */
#include "devices/panner.h"

#include "core/numeric.h"
#include "devices/control_glide.h"
#include "devices/crossfade_law.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

Panner::Panner(const DeviceSetup& setup) : Device(setup) {}

void Panner::setParam(std::int32_t index, float value) {
  if (index == kPan) {
    pan_ = value;
  } else if (index == kLawIndex) {
    const auto lawIndex = wholePart(value);
    lawShape_ = crossfadeLawShape(lawIndex);
    compensation_ = static_cast<float>(1.0 / crossfadeCentreGain(lawIndex));
  }
}

void Panner::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) { restart_ = true; }

float Panner::gainAt(std::int32_t channelIndex, std::int32_t frame) const {
  const float position = modSum(group(0), frame) + pan_;
  // Channel 0 reads the mirrored position, so pan 0 gives it law(1) and channel 1 law(0).
  const float law = crossfadeLaw(lawShape_, channelIndex == 0 ? 1.0f - position : position);
  return law * compensation_;
}

void Panner::render(const BlockContext& /*context*/) {
  SampleBuffer& out = output(0);
  // Returning here leaves restart_ set, so the gains start exact once an input connects.
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  const SampleBuffer& in = inputBuffer(0);
  const ControlResolution res = groupResolution(group(0));
  for (std::int32_t c = 0; c < 2; ++c) {
    const float* x = in.data[c];
    float* o = out.data[c];
    glideThroughBlock(
        gainRamps_[c], res, restart_, [&](std::int32_t frame) { return gainAt(c, frame); },
        [&](std::int32_t j, float gain) { o[j] = gain * x[j]; });
  }
  // Cleared only after both channels, so both ramps started from exact values.
  restart_ = false;
}

bool Panner::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

void Panner::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(pan_);
  archive.value(lawShape_);
  archive.value(compensation_);
  archive.value(gainRamps_);
  archive.value(restart_);
}

}  // namespace vellamorn
