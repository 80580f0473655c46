/*
 * Renders the width with a gain g that glides between modulated control points through
 * glideThroughBlock, where widthAt supplies each point's clamped target.
 */
#include "devices/stereo_width.h"

#include "devices/control_glide.h"
#include "dsp/fast_math.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

float StereoWidth::widthAt(std::int32_t frame) const {
  return clamp(modSum(group(0), frame) + width_, 0.0f, 1.0f);
}

void StereoWidth::render(const BlockContext& /*context*/) {
  SampleBuffer& out = output(0);
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  const SampleBuffer& in = inputBuffer(0);
  const ControlResolution res = groupResolution(group(0));
  // restart_ makes this render's glide start at the exact width rather than ramping from the
  // previous value.
  glideThroughBlock(widthRamp_, res, restart_, [&](std::int32_t frame) { return widthAt(frame); },
                    [&](std::int32_t j, float g) {
                      const float l = in.data[0][j];
                      const float r = in.data[1][j];
                      const float mid = 0.5f * (l + r);
                      // For example, g = 0.5 returns l and r unchanged, g = 0 puts mid on both
                      // sides, and g = 1 gives 1.5l - 0.5r on the left.
                      out.data[0][j] = mid - g * (r - l);
                      out.data[1][j] = mid + g * (r - l);
                    });
  // Cleared only after a render that had an input, so a restart set earlier stays pending through
  // unconnected blocks.
  restart_ = false;
}

bool StereoWidth::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

void StereoWidth::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(width_);
  archive.value(widthRamp_);
  archive.value(restart_);
}

}  // namespace vellamorn
