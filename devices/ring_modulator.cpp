/*
 * Mixes two stereo inputs, each passed through at its own gain, plus their sample-by-sample
 * product, all at twice the sample rate, then halves the rate back into output 0. Each render
 * upsamples every connected input into doubled_[0] and doubled_[1] and forms the product in
 * doubled_[2]. It then sums the present paths into doubled_[3], each through its own gain ramp. A
 * change in which inputs are connected, a note-on or construction sets resetGains_, so the next
 * render starts every ramp at its exact gain.
 */
#include "devices/ring_modulator.h"

#include <initializer_list>

#include "dsp/fast_math.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

// The half-band design every oversampling device shares: 0.08 pi
// transition, -80 dB stop band.
constexpr double kTransition = 0.25132741228718347;
constexpr double kStopbandDb = -80.0;
// One block at twice the rate: with 512-frame blocks, each doubled buffer holds 1024 frames per
// channel.
constexpr std::int32_t kDoubledFrames = 2 * SampleBuffer::kBlockFrames;

}  // namespace

RingModulator::RingModulator(const DeviceSetup& setup) : Device(setup) {
  for (SampleBuffer& b : doubled_) b.init(2, kDoubledFrames);
  // The two upsamplers and the downsampler all use the same half-band design.
  for (HalfBand* h : {&upA_, &upB_, &down_}) h->design(kTransition, kStopbandDb);
}

void RingModulator::setParam(std::int32_t index, float value) {
  // Indices follow the Param enum, starting at 1; any other index is ignored.
  if (index == kProductLevel) productLevel_ = value;
  if (index == kLevelA) levelA_ = value;
  if (index == kLevelB) levelB_ = value;
}

bool RingModulator::isSounding(bool releasing) {
  if (latched()) return true;
  // Both inputs are asked.
  const bool a = isUpstream(0) && input(0).source->isSounding(releasing);
  const bool b = isUpstream(1) && input(1).source->isSounding(releasing);
  return latch((a || b) && releasing);
}

// Path A reads modulation group 1 and path B group 2; every other path, the product, reads group
// 0, matching the order of kRingModulatorGroups.
float RingModulator::gainAt(std::int32_t path, std::int32_t frame) const {
  switch (path) {
    case kPathA:
      return dbToGain(levelA_ + modSum(group(1), frame));
    case kPathB:
      return dbToGain(levelB_ + modSum(group(2), frame));
    default:
      return dbToGain(productLevel_ + modSum(group(0), frame));
  }
}

void RingModulator::countNoiseDraws(NoiseDraws& draws) const {
  for (std::int32_t n = 0; n < 2; ++n) {
    if (isUpstream(n)) draws.addDenormalNoiseOf(inputBuffer(n));
  }
}

void RingModulator::render(const BlockContext& context) {
  HalfBand* ups[2] = {&upA_, &upB_};
  for (std::int32_t n = 0; n < 2; ++n) {
    const bool c = isUpstream(n);
    // An input that just connected or disconnected clears its upsampler's history.
    if (c != connected_[n]) {
      // A new or lost input must not ring on from the old signal's state.
      resetGains_ = true;
      connected_[n] = c;
      ups[n]->reset();
    }
  }
  const bool bothConnected = connected_[0] && connected_[1];
  for (std::int32_t n = 0; n < 2; ++n) {
    if (connected_[n]) {
      ups[n]->upsample(inputBuffer(n), doubled_[n], context.noise->denormal);
    } else {
      doubled_[n].clear();
    }
  }
  if (bothConnected) {
    for (int c = 0; c < 2; ++c) {
      for (std::int32_t j = 0; j < kDoubledFrames; ++j) {
        doubled_[2].data[c][j] = doubled_[1].data[c][j] * doubled_[0].data[c][j];
      }
    }
  } else {
    doubled_[2].clear();
  }

  const ControlResolution res = deviceResolution(*this);
  SampleBuffer& mix = doubled_[3];
  mix.clear();
  const bool present[3] = {connected_[0], connected_[1], bothConnected};
  for (std::int32_t path = 0; path < 3; ++path) {
    if (!present[path]) continue;
    Ramp& g = pathGain_[path];
    if (resetGains_) g.start(gainAt(path, 0));
    const SampleBuffer& src = doubled_[path];
    std::int32_t j = 0;
    for (std::int32_t s = 0; s < res.points; ++s) {
      // Each segment spans 2 * res.step doubled frames and glides toward the gain at the base-rate
      // frame ending it; with res.step 32, segment 0 ramps over 64 frames toward gainAt(path, 32).
      g.setTowards(gainAt(path, (s + 1) * res.step), 2 * res.step);
      for (std::int32_t n = 0; n < 2 * res.step; ++n, ++j) {
        for (int c = 0; c < 2; ++c) mix.data[c][j] = mix.data[c][j] + g.current * src.data[c][j];
        g.advance();
      }
    }
  }

  if (connected_[0] || connected_[1]) {
    down_.downsample(mix, output(0));
  } else {
    output(0).clear();
  }
  // Cleared only after all three paths have restarted their ramps.
  resetGains_ = false;
}

void RingModulator::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(productLevel_);
  archive.value(levelA_);
  archive.value(levelB_);
  archive.value(connected_);
  archive.value(resetGains_);
  // The ramps and filter histories are kept so that a restored device continues its glides and
  // filtering.
  archive.value(pathGain_);
  // The doubled-rate buffers hold nothing from one block to the next.
  archive.value(upA_);
  archive.value(upB_);
  archive.value(down_);
}

}  // namespace vellamorn
