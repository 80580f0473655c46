#include "devices/stereo_width.h"

#include "dsp/fast_math.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

float StereoWidth::widthAt(std::int32_t frame) const {
  return clamp(modSum(*modGroups[0], frame) + width, 0.0f, 1.0f);
}

void StereoWidth::render(const BlockContext& /*context*/) {
  SampleBuffer& out = outputs[0];
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  const SampleBuffer& in = inputBuffer(0);
  const ControlResolution res = groupResolution(*modGroups[0]);
  if (restart) widthRamp.start(widthAt(0));
  widthRamp.blockStart = widthRamp.current;
  std::int32_t pos = 0;
  for (std::int32_t k = 0; k < res.points; ++k) {
    const std::int32_t end = pos + res.step;
    widthRamp.setTowards(widthAt(end), res.step);
    for (std::int32_t j = pos; j < end; ++j) {
      const float l = in.data[0][j];
      const float r = in.data[1][j];
      const float g = widthRamp.current;
      const float mid = 0.5f * (l + r);
      out.data[0][j] = mid - g * (r - l);
      out.data[1][j] = mid + g * (r - l);
      widthRamp.advance();
    }
    pos = end;
  }
  restart = false;
}

bool StereoWidth::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

}  // namespace vellamorn
