// A value that moves linearly from one control point to the next, one frame
// at a time, and carries over from block to block.
#pragma once

#include <cstdint>

namespace vellamorn {

struct Ramp {
  // Jumps to `value`, the exact value at frame 0 of the block.
  void start(float value) { current = blockStart = value; }
  // Heads for `value` over `frames` frames from wherever it stands now.
  void setTowards(float value, std::int32_t frames) {
    target = value;
    steps = frames;
    increment = (target - current) / static_cast<float>(frames);
  }
  void advance() { current = current + increment; }

  float current = 0.0f;
  float increment = 0.0f;  // change per frame
  float target = 0.0f;     // value at the end of the segment
  std::int32_t steps = 0;  // frames in the segment
  float blockStart = 0.0f;  // `current` at the start of the block
};

}  // namespace vellamorn
