#include "devices/filter.h"

#include <bit>
#include <cmath>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "dsp/pitch.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

// Analog prototypes at 1 rad/s, (b0, b1, b2, a0, a1, a2) of
// (b0 + b1 s + b2 s^2) / (a0 + a1 s + a2 s^2).
constexpr BiquadSection kFirstOrder{1, 0, 0, 1, 1, 0, 0, 0};
constexpr BiquadSection kButterworth2{1, 0, 0, 1, 1.414213562, 1, 0, 0};
// The fourth-order Butterworth as two sections: 2 cos(3 pi / 8) and
// 2 cos(pi / 8).
constexpr BiquadSection kButterworth4a{1, 0, 0, 1, 0.765367, 1, 0, 0};
constexpr BiquadSection kButterworth4b{1, 0, 0, 1, 1.847759, 1, 0, 0};

// s -> 1/s for a prototype without s terms in its numerator.
void toHighPass(BiquadSection& s) {
  const BiquadSection p = s;
  s.b0 = 0.0;
  s.b1 = 0.0;
  s.b2 = p.b0 / p.a0;
  s.a0 = 1.0 / p.a0;
  s.a1 = p.a1 / p.a0;
  s.a2 = 1.0;
}

// Bilinear transform with the prototype's 1 rad/s prewarped onto `hz`.
void bilinear(BiquadSection& s, double hz, double sampleRate) {
  const BiquadSection p = s;
  const double a = 1.0 / std::tan(kPi * hz / sampleRate);
  const double aa = a * a;
  const double d = p.a0 + p.a1 * a + p.a2 * aa;
  s.b0 = (p.b0 + p.b1 * a + p.b2 * aa) / d;
  s.b1 = 2.0 * (p.b0 - p.b2 * aa) / d;
  s.b2 = (p.b0 - p.b1 * a + p.b2 * aa) / d;
  s.a0 = 1.0;
  s.a1 = 2.0 * (p.a0 - p.a2 * aa) / d;
  s.a2 = (p.a0 - p.a1 * a + p.a2 * aa) / d;
}

// The bilinear peaking equaliser: a boost of `db` (never negative here) at
// `hz` with quality q.
void peaking(BiquadSection& s, double hz, double db, double q, double sampleRate) {
  const double k = std::tan(kPi * hz / sampleRate);
  const double v = std::pow(10.0, db / 20.0);
  const double kk = k * k;
  s.b0 = 1.0 + v * k / q + kk;
  s.b1 = 2.0 * (kk - 1.0);
  s.b2 = 1.0 - v * k / q + kk;
  s.a0 = 1.0 + k / q + kk;
  s.a1 = 2.0 * (kk - 1.0);
  s.a2 = 1.0 - k / q + kk;
}

}  // namespace

Filter::Filter(const DeviceSetup& setup)
    : Processor(setup), keyTrack(setup.inVoice) {
  cascades[0].init();
  cascades[1].init();
  resetFilter();
}

void Filter::resetFilter() {
  cascades[0].clearState();
  cascades[1].clearState();
  reset = true;
}

void Filter::setSampleRate(float rate) {
  Device::setSampleRate(rate);
  minFreq = 1.0;
  maxFreq = 22050.0;
  // Well below Nyquist, where the prewarped tangent still behaves.
  const double limit = static_cast<double>(rate) * 0.5 * 0.9;
  if (limit < maxFreq) maxFreq = limit;
  reset = true;
}

void Filter::setParam(std::int32_t index, float value) {
  switch (index) {
    case kMode:
      mode = wholePart(value);
      resetFilter();
      break;
    case kSlope:
      slope = wholePart(value);
      resetFilter();
      break;
    case kCutoff:
      cutoff = value;
      break;
    case kResonance:
      resonance = value;
      break;
    case kResonanceWidth:
      resonanceWidth = value;
      break;
    case kBandwidth:
      bandwidth = value;
      break;
    default:
      break;
  }
}

void Filter::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) { resetFilter(); }

double Filter::peakQuality(double width) {
  // A rational bend of the width: y runs from 0 to 1, staying low for small
  // widths (-0.041666746, the float with bits BD2AAAC0, sets the bend).
  const float t = static_cast<float>(width);
  const float v = std::bit_cast<float>(0xBD2AAAC0u);
  const float y = static_cast<float>(static_cast<double>(t) / (t + (t - 1.0) * v));
  return 100.0 * (1.0 - y) + 1.1;
}

Filter::Controls Filter::controlsAt(std::int32_t frame, float notePitch) const {
  Controls c{};
  const double n = clamp(cutoff + modSum(group(0), frame), 0.0, 96.0);
  c.note = keyTrack ? n + notePitch : n;
  c.cutoffHz = noteToHz(c.note);
  c.octaves = clamp(bandwidth + modSum(group(1), frame), 0.0, 10.0);
  c.peakDb = clamp(resonance + modSum(group(2), frame), 0.0, 60.0);
  c.peakWidth = clamp(resonanceWidth + modSum(group(3), frame), 0.0, 1.0);
  // Louder resonance, quieter output. A key-tracked filter scales its output
  // by n / 12 + 1 on top: one more unit of gain per octave that its cutoff
  // sits above the note (a cutoff 60 semitones up plays about 15.5 dB louder).
  const double k = keyTrack ? 1.0 / (n / 12.0 + 1.0) : 1.0;
  const float e = static_cast<float>(c.peakDb / 1.2 + 18.0);
  c.gain = static_cast<float>(2.0 / (dbToGain(e) * k * (0.5 * c.peakWidth + 0.4)));
  return c;
}

void Filter::designInto(const Controls& c, BiquadSection* sections, std::int32_t& count) const {
  const double sr = sampleRate();
  const double r = std::pow(2.0, c.octaves / 2.0);
  const double upper = clamp(c.cutoffHz * r, minFreq, maxFreq);
  const double lower = clamp(c.cutoffHz / r, minFreq, maxFreq);
  const double centre = clamp(c.cutoffHz, minFreq, maxFreq);
  std::int32_t n = 0;
  if (slope == 0 || slope == 1) {
    const BiquadSection& proto = slope == 0 ? kFirstOrder : kButterworth2;
    copyCoefficients(sections[0], proto);
    copyCoefficients(sections[1], proto);
    n = 1;
    if (mode == kHighPass) {
      toHighPass(sections[0]);
      bilinear(sections[0], centre, sr);
    } else if (mode == kBandPass) {
      n = 2;
      toHighPass(sections[1]);
      bilinear(sections[1], lower, sr);
      bilinear(sections[0], upper, sr);
    } else {
      bilinear(sections[0], centre, sr);
    }
  } else if (slope == 2) {
    copyCoefficients(sections[0], kButterworth4a);
    copyCoefficients(sections[1], kButterworth4b);
    n = 2;
    if (mode == kHighPass) {
      for (int j = 0; j < 2; ++j) {
        toHighPass(sections[j]);
        bilinear(sections[j], centre, sr);
      }
    } else if (mode == kBandPass) {
      n = 4;
      copyCoefficients(sections[2], kButterworth4a);
      copyCoefficients(sections[3], kButterworth4b);
      for (int j = 2; j < 4; ++j) {
        toHighPass(sections[j]);
        bilinear(sections[j], lower, sr);
      }
      for (int j = 0; j < 2; ++j) bilinear(sections[j], upper, sr);
    } else {
      for (int j = 0; j < 2; ++j) bilinear(sections[j], centre, sr);
    }
  } else {
    return;  // an unknown slope keeps the previous design
  }
  if (peakEnabled) {
    peaking(sections[n], centre, c.peakDb, peakQuality(c.peakWidth), sr);
    n = n + 1;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    BiquadSection& s = sections[j];
    s.b0 /= s.a0;
    s.b1 /= s.a0;
    s.b2 /= s.a0;
    s.a1 /= s.a0;
    s.a2 /= s.a0;
    s.a0 = 1.0;
  }
  count = n;
}

void Filter::render(const BlockContext& context) {
  if (!isReachable()) return;
  Processor::render(context);
}

void Filter::countNoiseDraws(NoiseDraws& draws) const {
  if (isReachable()) Processor::countNoiseDraws(draws);
}

void Filter::process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) {
  // The voice's pitch is read at frame 0 only.
  const float notePitch = context.pitchAt(0);
  // Both sides run the same design: it is computed once per control point,
  // into the left cascade, and copied to the right one.
  BiquadCascade& left = cascades[0];
  BiquadCascade& right = cascades[1];
  if (reset) {
    const Controls start = controlsAt(0, notePitch);
    designInto(start, left.current, left.count);
    right.copyCurrentDesign(left);
    gain = start.gain;
  }
  // Both sides start from the same gain and ramp by the same steps, so one
  // ramp scales both, frame by frame.
  float g = gain;
  for (std::int32_t s = 0; s < res.points; ++s) {
    const std::int32_t begin = s * res.step;
    const std::int32_t end = begin + res.step;
    const Controls c = controlsAt(end, notePitch);
    designInto(c, left.target, left.count);
    right.copyTargetDesign(left);
    const float gainTarget = c.gain;
    BiquadCascade::processPair(left, right, in.data[0] + begin, out.data[0] + begin, in.data[1] + begin,
                               out.data[1] + begin, res.step);
    float* yl = out.data[0];
    float* yr = out.data[1];
    const float gainSlope = (gainTarget - g) / static_cast<float>(res.step);
    for (std::int32_t j = begin; j < end; ++j) {
      yl[j] = yl[j] * g;
      yr[j] = yr[j] * g;
      g = g + gainSlope;
    }
  }
  gain = g;
  reset = false;
}

void Filter::state(StateArchive& archive) {
  Processor::state(archive);
  archive.value(cutoff);
  archive.value(resonance);
  archive.value(resonanceWidth);
  archive.value(bandwidth);
  archive.value(mode);
  archive.value(slope);
  archive.value(minFreq);
  archive.value(maxFreq);
  for (BiquadCascade& cascade : cascades) cascade.state(archive);
  archive.value(peakEnabled);
  archive.value(reset);
  archive.value(gain);
}

}  // namespace vellamorn
