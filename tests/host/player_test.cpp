// The main loop, driven through the platform layer: a fake sound device,
// recorded sleeps and posted messages.
#include "host/player.h"

#include <gtest/gtest.h>
#include <vector>

#include "host/console.h"
#include "support/fake_audio_output.h"

namespace vellamorn {
namespace {

using testing::FakeAudioOutput;

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::resetMessageQueue();
    synth.startUp();
    // Each idle sleep lets the device play on by `playPerSleep` bytes.
    platform::setSleepHook([this](DWORD ms) {
      sleeps.push_back(ms);
      if (ms == kIdleSleepMilliseconds && device.isOpen()) device.play(playPerSleep);
    });
  }
  void TearDown() override {
    platform::setSleepHook({});
    platform::resetMessageQueue();
  }

  MSG message(UINT id) {
    MSG msg = {};
    msg.message = id;
    return msg;
  }

  FakeAudioOutput device;
  Synth synth;
  AudioStream stream;
  std::vector<DWORD> sleeps;
  std::uint32_t playPerSleep = 3528;  // 20 ms at 44100 Hz, 4 bytes a frame
};

TEST_F(PlayerTest, APassThatHandlesAMessageNeitherSleepsNorFills) {
  platform::postMessage(message(0x0400));
  platform::postMessage(message(0x0401));
  platform::postQuitMessage(0);
  playSong(synth, stream);

  // Two passes for the two messages, a third takes WM_QUIT and ends the loop;
  // then the drain and the release.
  EXPECT_EQ(sleeps, (std::vector<DWORD>{kDrainMilliseconds}));
  EXPECT_EQ(synth.sequencer().sampleAccumulator, 0.0f) << "no block was rendered";
  EXPECT_EQ(device.closes, 1);
  EXPECT_EQ(stream.soundDevice, nullptr);
}

TEST_F(PlayerTest, AQuitPendingBeforeTheLoopSkipsItButStillDrainsAndReleases) {
  platform::postQuitMessage(0);
  playSong(synth, stream);
  EXPECT_EQ(sleeps, (std::vector<DWORD>{kDrainMilliseconds}));
  EXPECT_EQ(device.closes, 1);
}

TEST_F(PlayerTest, IdlePassesAlternateSleepAndFillUntilTheSongHasEnded) {
  playPerSleep = 64 * 1024;  // 64 blocks a pass keeps the test short
  playSong(synth, stream);

  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps.back(), kDrainMilliseconds);
  for (std::size_t i = 0; i + 1 < sleeps.size(); ++i) ASSERT_EQ(sleeps[i], kIdleSleepMilliseconds);
  // The song's last chord is released at the start of position 44 and its
  // tails die away within that position: the loop ends there, once every
  // channel has gone idle, and not before position 44 has begun.
  EXPECT_EQ(synth.sequencer().songPosition, 44);
  EXPECT_FALSE(synth.anyActive());
  EXPECT_EQ(device.closes, 1);
}

TEST_F(PlayerTest, WithoutADeviceOnlyTheErrorTextIsWritten) {
  device.refuseOpen = true;
  playSong(synth, stream);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(synth.sequencer().sampleAccumulator, 0.0f);
}

TEST(Console, CreditsAndErrorTextAreTheProgramsOwn) {
  EXPECT_STREQ(kCreditsText,
               "'Vellamorn' by Tobrisk/Quennel\nAt Harrowfest 2010\n\n\nSynth: Mardoc/Quennel\n");
  EXPECT_STREQ(kNoAudioText, "Couldn't open DirectSound!\n");
}

}  // namespace
}  // namespace vellamorn
