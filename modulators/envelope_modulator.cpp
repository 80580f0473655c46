#include "modulators/envelope_modulator.h"

namespace vellamorn {

EnvelopeModulator::EnvelopeModulator(const DeviceSetup& setup) : Device(setup) {}

void EnvelopeModulator::setParam(std::int32_t index, float value) {
  // The contour takes the four settings and turns the spares down.
  contour_.setParam(index, value);
}

void EnvelopeModulator::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  output(0).clear();
  contour_.noteOn();
}

void EnvelopeModulator::setSampleRate(float rate) {
  Device::setSampleRate(rate);
  contour_.setRate(rate);
}

void EnvelopeModulator::render(const BlockContext& /*context*/) {
  setControlRate(sampleRate() * 0.015625f);
  SampleBuffer& out = output(0);
  out.setControlStep(static_cast<float>(kStep));
  for (std::int32_t k = 0; k < out.frames; ++k) {
    out.data[0][k] = static_cast<float>(contour_.level());
    contour_.advanceBy(out.step);
  }
  // The level at the end of the block, which the next block starts from.
  out.endValue = static_cast<float>(contour_.level());
}

void EnvelopeModulator::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(contour_);
}

}  // namespace vellamorn
