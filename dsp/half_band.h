// Half-band lowpass for 2x up- and downsampling: two parallel chains of
// first-order all-pass sections (the polyphase IIR form), designed from a
// transition width and a stop-band attenuation by the elliptic half-band
// formulas. One object serves one direction for up to two channels.
#pragma once

#include <cstdint>

#include "core/sample_buffer.h"

namespace vellamorn {

struct HalfBand {
  static constexpr int kMaxSections = 20;

  // transition: t * pi, with t the transition band as a fraction of the
  // doubled rate (the pass band ends at 0.25 - t/2 and the stop band starts at
  // 0.25 + t/2 of that rate); stopbandDb: the attenuation as a negative level.
  // The devices use (0.08 * pi, -80 dB): 6 sections.
  void design(double transition, double stopbandDb);
  // Clears the sections' memories; the design stays.
  void reset();
  // n input frames per channel become 2n output frames. Adds denormal noise
  // to the input buffer first, in place, because the sections are recursive.
  void upsample(SampleBuffer& input, SampleBuffer& output, std::uint32_t& denormalNoise);
  // 2n input frames per channel become the output's n frames. The output may
  // be the input buffer itself.
  void downsample(const SampleBuffer& input, SampleBuffer& output);
  // first.upsample(input, between, denormalNoise), then
  // second.upsample(between, output, denormalNoise), in one pass: the
  // second filter takes each frame of `between` as soon as the first has
  // made it, so that their recursions run side by side. The same bits in all
  // three buffers, both filters' states and the generator.
  static void upsampleTwice(HalfBand& first, HalfBand& second, SampleBuffer& input, SampleBuffer& between,
                            SampleBuffer& output, std::uint32_t& denormalNoise);
  // first.downsample(input, between), then second.downsample(between,
  // output), in one pass: each frame of `second` right after the two frames
  // of `first` it takes, so that the two filters' recursions run side by
  // side. The same bits in all three buffers and both filters' states.
  static void downsampleTwice(HalfBand& first, HalfBand& second, const SampleBuffer& input, SampleBuffer& between,
                              SampleBuffer& output);

  // The same two, one channel and one path at a time: the reference that the
  // four-lane form above (both paths of both channels side by side, the
  // same operations in the same order) must match bit for bit. A mono
  // buffer or an odd section count always takes this form.
  void upsamplePlain(SampleBuffer& input, SampleBuffer& output, std::uint32_t& denormalNoise);
  void downsamplePlain(const SampleBuffer& input, SampleBuffer& output);

  float coef[kMaxSections] = {};  // even sections form path A, odd ones path B
  float x[2][kMaxSections] = {};  // per channel, each section's last input
  float y[2][kMaxSections] = {};  // per channel, each section's last output
  std::int32_t count = 0;         // sections in use; 0 before design
};

}  // namespace vellamorn
