/*
 * Implements the shared block start of one-input processors and counts the noise that start draws.
 */
#include "engine/processor.h"

namespace vellamorn {

void Processor::render(const BlockContext& context) {
  SampleBuffer& out = output(0);
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  SampleBuffer& in = inputBuffer(0);
  in.addDenormalNoise(context.noise->denormal);
  const ControlResolution res = deviceResolution(*this);
  process(context, in, out, res);
}

void Processor::countNoiseDraws(NoiseDraws& draws) const {
  // Mirrors render's input test, so the planned noise position matches what render actually draws.
  if (isUpstream(0)) draws.addDenormalNoiseOf(inputBuffer(0));
}

}  // namespace vellamorn
