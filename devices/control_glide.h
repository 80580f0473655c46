// The per-block glide of a modulatable gain or width at the plain sample
// rate, shared by the panner, the crossfader and the stereo width: one Ramp
// walked through the block's control segments, carrying over from block to
// block.
#pragma once

#include <cstdint>

#include "core/ramp.h"
#include "engine/modulation.h"

namespace vellamorn {

// With `restart` the ramp jumps to valueAt(0), the exact value at frame 0;
// otherwise it goes on from where the last block left it. Each segment of
// `res` then heads from the running value for valueAt(end) at the segment's
// end frame, so rounding does not accumulate across segments, and
// frame(j, value) sees the value at every frame j of the block before the
// ramp advances.
template <class ValueAt, class Frame>
inline void glideThroughBlock(Ramp& ramp, const ControlResolution& res, bool restart, ValueAt&& valueAt,
                              Frame&& frame) {
  if (restart) ramp.start(valueAt(0));
  ramp.blockStart = ramp.current;
  std::int32_t pos = 0;
  for (std::int32_t k = 0; k < res.points; ++k) {
    const std::int32_t end = pos + res.step;
    ramp.setTowards(valueAt(end), res.step);
    for (std::int32_t j = pos; j < end; ++j) {
      frame(j, ramp.current);
      ramp.advance();
    }
    pos = end;
  }
}

}  // namespace vellamorn
