/*
 * Tests the sample-and-hold modulator: its first random draw from a fixed seed, how often it takes
 * a new value at a set rate, sampling a connected input, and stepping on whole song cycles at
 * channel level. In these tests parameter 2 sets the rate in hertz and parameter 3 scales the
 * output. Voice-level instances sit in slot 20 and the channel-level one in slot 3.
 */
#include "modulators/sample_and_hold.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/block_context.h"
#include "engine/device_list.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

TEST(SampleAndHold, AFreshInstanceStartsWithTheSeedsFirstDraw) {
  DeviceList list{kVoiceModulatorLayout.capacity};
  auto* sh = testing::putDevice<SampleAndHold>(list, 20, kSampleAndHoldDevice, true);
  sh->setParam(2, 1.0f);
  sh->setParam(3, 1.0f);
  sh->render(testing::blockContext());
  // One linear congruential step from the seed. Its low 23 bits become a mantissa under the
  // exponent of 2.0, giving a float in [2, 4), and subtracting 3 maps that to [-1, 1).
  const std::uint32_t state = 3458866378u * 1234567u + 890123u;
  const float expected = std::bit_cast<float>((state & 0x7FFFFFu) | 0x40000000u) - 3.0f;
  EXPECT_EQ(sh->output(0).data[0][0], expected);
  EXPECT_EQ(sh->output(0).frames, 1);
  // At 1 Hz the device publishes at 16 Hz, with a single point per block.
  EXPECT_FLOAT_EQ(sh->controlRate(), 16.0f);
}

TEST(SampleAndHold, OneHertzTakesANewValueEvery172Or173Blocks) {
  DeviceList list{kVoiceModulatorLayout.capacity};
  auto* sh = testing::putDevice<SampleAndHold>(list, 20, kSampleAndHoldDevice, true);
  sh->setParam(2, 1.0f);
  sh->setParam(3, 0.5f);
  sh->noteOn(60, 100);
  std::vector<int> changes;  // blocks whose end value differs from their start
  for (int b = 0; b < 900; ++b) {
    sh->render(testing::blockContext());
    const SampleBuffer& out = sh->output(0);
    if (out.endValue != out.data[0][0]) changes.push_back(b);
    // With the scale at 0.5, every held value stays inside ±0.5.
    EXPECT_LT(std::abs(out.data[0][0]), 0.5f);
  }
  ASSERT_GE(changes.size(), 5u);
  // A block is 256/44100 s, so one second is about 172.27 blocks and the changes fall 172 or 173
  // blocks apart. The first falls in block index 172.
  EXPECT_EQ(changes[0] + 1, 173);  // the 173rd block moves to the second value
  for (std::size_t i = 1; i < changes.size(); ++i) {
    const int gap = changes[i] - changes[i - 1];
    EXPECT_TRUE(gap == 172 || gap == 173) << gap;
  }
}

TEST(SampleAndHold, AConnectedInputIsSampledAtFrameZero) {
  DeviceList list{kVoiceModulatorLayout.capacity};
  auto* source = testing::putDevice<testing::TestModulator>(list, 18, testing::TestModulator::info(), true, 4);
  auto* sh = testing::putDevice<SampleAndHold>(list, 20, kSampleAndHoldDevice, true);
  sh->connectInput(0, source, 0);
  sh->setParam(2, 1.0f);
  sh->setParam(3, 2.0f);
  source->values[0] = 0.3f;
  source->values[1] = 0.9f;
  source->endValue = -0.4f;
  source->publish();
  sh->noteOn(60, 100);
  sh->render(testing::blockContext());
  // The input's frame-0 value, 0.3, is held and scaled by 2; its later point 0.9 and end value
  // -0.4 are not used.
  EXPECT_FLOAT_EQ(sh->output(0).data[0][0], 0.6f);
  EXPECT_FLOAT_EQ(sh->output(0).endValue, 0.6f);
}

TEST(SampleAndHold, ChannelLevelTakesANewValueAfterEachWholeCycleOfTheSong) {
  DeviceList list{kChannelModulatorLayout.capacity};
  BlockContext context = testing::blockContext(427.0f / 60.0f);
  auto* sh = testing::putDevice<SampleAndHold>(list, 3, kSampleAndHoldDevice, false);
  sh->setParam(1, 6.0f);  // two cycles per four beats: one per two beats
  sh->setParam(3, 1.0f);
  int changes = 0;
  float last = 0.0f;
  for (int b = 0; b < 1000; ++b) {
    // Each block advances the song by 256/44100 s times 427/60 beats per second, about 0.0413
    // beats.
    context.beatPosition = static_cast<float>(b * 256 / 44100.0 * context.beatsPerSecond);
    sh->render(context);
    const float v = sh->output(0).data[0][0];
    EXPECT_EQ(sh->output(0).endValue, v);  // steps only at block boundaries
    // Starting at b > 0 keeps the first block's value from counting as a change.
    if (b > 0 && v != last) ++changes;
    last = v;
  }
  // 1000 blocks are 41.3 beats: 20 whole cycles.
  EXPECT_EQ(changes, 20);
}

}  // namespace
}  // namespace vellamorn
