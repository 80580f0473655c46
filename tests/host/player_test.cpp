// The main loop, driven through the platform layer: a fake sound device,
// recorded sleeps and posted messages.
#include "host/player.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/console.h"
#include "song/device_catalog.h"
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
  Synth synth{compiledSong(), compiledPatch(), builtinDevices()};
  AudioStream stream;
  std::vector<DWORD> sleeps;
  std::uint32_t playPerSleep = 3528;  // 20 ms at 44100 Hz, 4 bytes a frame
};

TEST_F(PlayerTest, APassThatHandlesAMessageNeitherSleepsNorFills) {
  platform::postMessage(message(0x0400));
  platform::postMessage(message(0x0401));
  platform::postQuitMessage(0);
  EXPECT_TRUE(playSong(synth, stream)) << "a quit still counts as played";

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
  // The song's instruments under a score that plays nothing: silent
  // channels never hold the loop, so it ends in the first pass after
  // position 44 begins.
  static const std::vector<std::uint8_t> noOrders(kTrackCount * compiledSong().orderPositions, 0);
  static SongTables silent = compiledSong();
  silent.orders = noOrders.data();
  Synth quiet(silent, compiledPatch(), builtinDevices());
  quiet.startUp();
  playPerSleep = 64 * 1024;  // 64 blocks a pass keeps the test short
  playSong(quiet, stream);

  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps.back(), kDrainMilliseconds);
  for (std::size_t i = 0; i + 1 < sleeps.size(); ++i) ASSERT_EQ(sleeps[i], kIdleSleepMilliseconds);
  EXPECT_EQ(quiet.sequencer().songPosition, 44);
  EXPECT_LT(quiet.sequencer().rowCounter, 64 * 256 / 1549 + 2);
  EXPECT_FALSE(quiet.anyActive());
  EXPECT_EQ(device.closes, 1);
}

TEST_F(PlayerTest, WithoutADeviceOnlyTheErrorTextAndTheReasonAreWritten) {
  device.refuseOpen = true;
  consoleOut = GetStdHandle(STD_OUTPUT_HANDLE);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool played = playSong(synth, stream);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(played);
  EXPECT_EQ(out, kNoAudioText);
  // The fake gives no reason of its own: the layer says what it knows.
  EXPECT_EQ(err,
            "vellamorn: DirectSoundCreate failed: no sound device could be opened "
            "(DSERR_NODRIVER, 0x88780078)\n");
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(synth.sequencer().sampleAccumulator, 0.0f);
}

TEST(PlayerFailureLine, NamesTheCallThatFailedAndThePlatformsReason) {
  AudioStream stream;
  stream.failedStep = "SetFormat";
  stream.failure = DSERR_BADFORMAT;
  EXPECT_EQ(audioFailureLine(stream),
            "vellamorn: SetFormat failed: the sound device does not take this wave format "
            "(DSERR_BADFORMAT, 0x88780064)\n");
}

TEST(Console, CreditsAndErrorTextAreTheProgramsOwn) {
  EXPECT_STREQ(kCreditsText,
               "'Vellamorn' by Tobrisk/Quennel\nAt Harrowfest 2010\n\n\nSynth: Mardoc/Quennel\n");
  EXPECT_STREQ(kNoAudioText, "Couldn't open DirectSound!\n");
}

}  // namespace
}  // namespace vellamorn
