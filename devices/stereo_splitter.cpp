/*
 * Renders the splitter by copying input 0's left side into output 0's left channel and its right
 * side into output 1's right channel, zeroing each output's other channel.
 */
#include "devices/stereo_splitter.h"

#include <cstring>

namespace vellamorn {

namespace {
void copyChannel(float* dst, const float* src, std::int32_t frames) {
  std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(frames));
}
void clearChannel(float* dst, std::int32_t frames) {
  std::memset(dst, 0, sizeof(float) * static_cast<std::size_t>(frames));
}
}  // namespace

void StereoSplitter::render(const BlockContext& /*context*/) {
  SampleBuffer& left = output(0);
  SampleBuffer& right = output(1);
  // With nothing upstream, both outputs are cleared and input 0 is not read.
  if (!isUpstream(0)) {
    left.clear();
    right.clear();
    return;
  }
  const SampleBuffer& in = inputBuffer(0);
  copyChannel(left.data[0], in.data[0], left.frames);
  clearChannel(left.data[1], left.frames);
  clearChannel(right.data[0], right.frames);
  copyChannel(right.data[1], in.data[1], right.frames);
}

bool StereoSplitter::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

}  // namespace vellamorn
