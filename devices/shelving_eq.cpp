#include "devices/shelving_eq.h"

#include <cmath>

#include "dsp/fast_math.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

// A boost puts the gain V into the numerator (Vb = V, Vc = 1), a cut into the
// denominator (Vb = 1, Vc = 1/V), so a cut is exactly the inverse filter of
// the boost of the same size.
struct ShelfGains {
  double vb, vc;
};
ShelfGains shelfGains(float db) {
  const double v = dbToGain(db);
  if (v >= 1.0) return {v, 1.0};
  return {1.0, 1.0 / v};
}

}  // namespace

ShelvingEq::ShelvingEq(const DeviceSetup& setup)
    : Processor(setup) {
  for (BiquadCascade& c : cascades) {
    c.init();
    c.clearState();
  }
}

void ShelvingEq::setParam(std::int32_t index, float value) {
  if (index == kLowGain) lowGain = value;
  if (index == kHighGain) highGain = value;
}

void ShelvingEq::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  reset = true;
  for (BiquadCascade& c : cascades) c.clearState();
}

void ShelvingEq::computeSections(std::int32_t a, BiquadSection* sections) const {
  {
    // Low shelf: V at 0 Hz, 1 at the Nyquist frequency.
    const double k = std::tan(kPi * lowFreq / sampleRate());
    const ShelfGains g = shelfGains(lowGain + modSum(group(0), a));
    const double a0 = 1.0 + std::sqrt(2.0 * g.vc) * k + g.vc * k * k;
    BiquadSection& s = sections[0];
    s.b0 = (1.0 + std::sqrt(2.0 * g.vb) * k + g.vb * k * k) / a0;
    s.b1 = 2.0 * (g.vb * k * k - 1.0) / a0;
    s.b2 = (1.0 - std::sqrt(2.0 * g.vb) * k + g.vb * k * k) / a0;
    s.a0 = 1.0;
    s.a1 = 2.0 * (g.vc * k * k - 1.0) / a0;
    s.a2 = (1.0 - std::sqrt(2.0 * g.vc) * k + g.vc * k * k) / a0;
  }
  {
    // High shelf: 1 at 0 Hz, V at the Nyquist frequency.
    const double k = std::tan(kPi * highFreq / sampleRate());
    const ShelfGains g = shelfGains(highGain + modSum(group(1), a));
    const double d1 = static_cast<float>(g.vc + std::sqrt(2.0 * g.vc) * k + k * k);
    const double d2 = static_cast<float>(1.0 + std::sqrt(2.0 / g.vc) * k + k * k / g.vc);
    BiquadSection& s = sections[1];
    s.b0 = (g.vb + std::sqrt(2.0 * g.vb) * k + k * k) / d1;
    s.b1 = 2.0 * (k * k - g.vb) / d1;
    s.b2 = (g.vb - std::sqrt(2.0 * g.vb) * k + k * k) / d1;
    s.a0 = 1.0;
    s.a1 = 2.0 * (k * k / g.vc - 1.0) / d2;
    s.a2 = (1.0 - std::sqrt(2.0 / g.vc) * k + k * k / g.vc) / d2;
  }
}

void ShelvingEq::process(const BlockContext& /*context*/, SampleBuffer& in, SampleBuffer& out, ControlResolution res) {
  // Both sides run the same shelves: each design is computed once, into
  // the left cascade, and copied to the right one.
  BiquadCascade& left = cascades[0];
  BiquadCascade& right = cascades[1];
  left.count = 2;
  if (reset) {
    computeSections(0, left.current);
    right.copyCurrentDesign(left);
  }
  for (std::int32_t s = 0; s < res.points; ++s) {
    const std::int32_t start = s * res.step;
    computeSections(start + res.step, left.target);
    right.copyTargetDesign(left);
    BiquadCascade::processPair(left, right, in.data[0] + start, out.data[0] + start, in.data[1] + start,
                               out.data[1] + start, res.step);
  }
  reset = false;
}

void ShelvingEq::state(StateArchive& archive) {
  Processor::state(archive);
  archive.value(lowGain);
  archive.value(highGain);
  archive.value(lowFreq);
  archive.value(highFreq);
  for (BiquadCascade& cascade : cascades) cascade.state(archive);
  archive.value(reset);
}

}  // namespace vellamorn
