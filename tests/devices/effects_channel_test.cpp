// Every channel effect in one channel's chain, built by commands the way the
// patch decoder builds an instrument, run for many blocks on a noisy, tonal
// source under modulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/random.h"
#include "engine/channel.h"
#include "engine/param_address.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::addRoute;
using testing::connectCommand;
using testing::createCommand;

// A sawtooth-like tone at 110 Hz plus white noise, different on each side.
class NoisyTone : public Device {
 public:
  explicit NoisyTone(const DeviceSetup& setup) : Device(setup) {}
  void render(const BlockContext&) override {
    for (int j = 0; j < 256; ++j) {
      phase += 110.0f / 44100.0f;
      if (phase >= 1.0f) phase -= 1.0f;
      output(0).data[0][j] = 0.5f * (2.0f * phase - 1.0f) + 0.2f * drawBipolar(noise);
      output(0).data[1][j] = 0.5f * (1.0f - 2.0f * phase) + 0.2f * drawBipolar(noise);
    }
  }
  float phase = 0.0f;
  std::uint32_t noise = randomSeed(7);
};

TEST(EffectsInAChannel, AFullChainStaysFiniteAndBounded) {
  testing::ChannelPtr channel = testing::makeChannel();
  channel->setTempo(427.0f);
  testing::putDevice<NoisyTone>(channel->audioDevices(), 1, testing::testInfo(0, 1), false);
  auto* lfo =
      testing::putDevice<testing::TestModulator>(channel->modulators(), 0, testing::TestModulator::info(), false, 4);

  struct Stage {
    std::int32_t slot, type, from;
  };
  const Stage chain[] = {{2, 15, 1}, {3, 14, 2}, {4, 13, 3}, {5, 11, 4}, {6, 10, 5}, {7, 12, 6}, {29, 5, 7}};
  channel->pushDevice(createCommand(kChannelAudioScope, 4, 0));
  for (const Stage& s : chain) channel->pushDevice(createCommand(kChannelAudioScope, s.type, s.slot));
  for (const Stage& s : chain) channel->pushDevice(connectCommand(kChannelAudioScope, s.from, 0, s.slot, 0));
  channel->pushDevice(connectCommand(kChannelAudioScope, 1, 0, 3, 1));  // ring modulator's B

  struct Param {
    std::int32_t slot, index;
    float value;
  };
  const Param params[] = {
      {2, 1, 0}, {2, 2, 9}, {2, 3, -6},                        // soft saturation
      {3, 1, -12}, {3, 2, 0}, {3, 3, -6},                      // a little ring
      {4, 1, 4}, {4, 2, -3},                                   // tone
      {5, 1, 4}, {5, 2, 0.015f}, {5, 3, 0.004f}, {5, 4, 0.6f}, {5, 5, 1}, {5, 6, 0.5f}, {5, 7, 0.1f},
      {5, 8, 0}, {5, 9, -9},                                   // chorus
      {6, 1, 9}, {6, 3, -12}, {6, 4, 0}, {6, 5, -8}, {6, 6, 2},  // tempo-locked ping-pong
      {7, 1, 1}, {7, 2, 7}, {7, 3, 25}, {7, 4, -20}, {7, 5, -45}, {7, 6, 0.3f}, {7, 7, 0.003f},
      {7, 8, 30}, {7, 9, 10}, {7, 10, 0}, {7, 11, -10},      // reverb
      {29, 1, -3},
  };
  for (const Param& p : params) channel->pushSetParam(ParamAddress::parameter(kChannelAudioScope, p.slot, p.index), p.value);
  // One modulator drives a parameter of every modulatable effect.
  const std::int32_t lfoAddress = ParamAddress::parameter(kModulatorScope, 0, 0);
  struct Route {
    std::int32_t slot, input;
    float amount;
  };
  const Route routes[] = {
      {2, 1, 6},       // waveshaper drive, dB
      {3, 1, 10},      // ring modulator product level, dB
      {4, 1, 6},       // low shelf, dB
      {5, 1, 0.003f},  // chorus base delay, s
      {5, 3, 0.5f},    // chorus rate, Hz
      {6, 1, 0.002f},  // delay time, s
  };
  for (const Route& r : routes) {
    channel->pushRoute(addRoute(ParamAddress::modInput(kChannelAudioScope, r.slot, r.input), lfoAddress, r.amount));
  }
  channel->executeCommands();
  channel->finishPatch();
  for (const Stage& s : chain) ASSERT_NE(channel->audioDevices().at(s.slot), nullptr) << s.type;
  channel->pushNoteOn(48, 100);

  SampleBuffer mix;
  mix.init(2, 256);
  constexpr int kBlocks = 1500;  // 8.7 s
  double early = 0.0;
  double late = 0.0;
  double peak = 0.0;
  for (int block = 0; block < kBlocks; ++block) {
    for (int k = 0; k < 4; ++k) lfo->values[k] = std::sin(0.01 * (4 * block + k));
    lfo->endValue = static_cast<float>(std::sin(0.01 * (4 * block + 4)));
    mix.clear();
    channel->render(mix);
    ASSERT_TRUE(channel->isActive()) << block;
    for (int c = 0; c < 2; ++c) {
      for (int j = 0; j < 256; ++j) {
        const double v = mix.data[c][j];
        ASSERT_TRUE(std::isfinite(v)) << "block " << block;
        peak = std::max(peak, std::fabs(v));
        if (block >= 300 && block < 600) early += v * v;
        if (block >= kBlocks - 300) late += v * v;
      }
    }
  }
  // The source's RMS is about 0.33 a side; the chain keeps it within the
  // same order.
  const double earlyRms = std::sqrt(early / (300.0 * 512.0));
  EXPECT_GT(earlyRms, 0.1);
  EXPECT_LT(earlyRms, 2.0);
  EXPECT_LT(peak, 8.0);
  // Level steady after the first seconds: no feedback path runs away.
  EXPECT_LT(late, 2.0 * early);
  EXPECT_GT(late, 0.5 * early);
  testing::noise() = {};
}

}  // namespace
}  // namespace vellamorn
