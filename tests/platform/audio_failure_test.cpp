// What the layer tells about a DirectSound failure: the device's own reason
// for not opening, carried out of DirectSoundCreate, or what the code means.
#include <gtest/gtest.h>
#include <string>

#include "platform/linux/audio_output.h"
#include "platform/win32.h"
#include "support/fake_audio_output.h"

namespace {

// A device that never opens and says why, as SDL does.
class RefusingOutput final : public platform::AudioOutput {
 public:
  // Constructing registers this device with the platform layer, and destruction unregisters it.
  // DirectSoundCreate therefore uses it only while the instance is alive.
  explicit RefusingOutput(std::string reason) : reason_(std::move(reason)) { platform::useAudioOutput(this); }
  ~RefusingOutput() override { platform::useAudioOutput(nullptr); }
  // Because open always fails, DirectSoundCreate returns DSERR_NODRIVER and leaves the out pointer
  // null.
  bool open(platform::AudioSource&) override { return false; }
  bool lost() override { return true; }
  bool reopen() override { return false; }
  void close() override {}
  // describeAudioFailure places this reason before the code's name and number.
  std::string failureReason() const override { return reason_; }

 private:
  std::string reason_;
};

// After a fake device opens and is released, the refusing device's reason must not linger, so the
// description falls back to the generic text for DSERR_NODRIVER.
TEST(AudioFailure, TheDevicesReasonComesOutOfDirectSoundCreateUntilADeviceOpens) {
  {
    RefusingOutput refusing("SDL: dsp: No such audio device");
    LPDIRECTSOUND sound = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(platform::describeAudioFailure(DSERR_NODRIVER),
              "SDL: dsp: No such audio device (DSERR_NODRIVER, 0x88780078)");
  }
  {
    vellamorn::testing::FakeAudioOutput device;
    LPDIRECTSOUND sound = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    // Releases the DirectSound object created over the fake device.
    sound->Release();
  }
  EXPECT_EQ(platform::describeAudioFailure(DSERR_NODRIVER),
            "no sound driver is available (DSERR_NODRIVER, 0x88780078)")
      << "a device that opened leaves no old reason behind";
}

TEST(AudioFailure, ADeviceWithoutAReasonStillGetsOneLine) {
  vellamorn::testing::FakeAudioOutput device;
  // The fake refuses without a reason, so the layer uses its own sentence about no device opening,
  // which differs from the generic no-driver text.
  device.refuseOpen = true;
  LPDIRECTSOUND sound = nullptr;
  EXPECT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(platform::describeAudioFailure(DSERR_NODRIVER),
            "no sound device could be opened (DSERR_NODRIVER, 0x88780078)");
}

TEST(AudioFailure, OtherCodesAreExplainedNamedAndNumbered) {
  const struct {
    HRESULT code;
    const char* text;
  } cases[] = {
      {DSERR_BADFORMAT, "the sound device does not take this wave format (DSERR_BADFORMAT, 0x88780064)"},
      {DSERR_ALLOCATED, "the sound device is in use by another program (DSERR_ALLOCATED, 0x8878000A)"},
      {DSERR_INVALIDPARAM, "an invalid parameter was passed (DSERR_INVALIDPARAM, 0x80070057)"},
      {DSERR_BUFFERLOST, "the sound buffer was lost (DSERR_BUFFERLOST, 0x88780096)"},
      {static_cast<HRESULT>(0x8007000Eu), "the sound system gives no reason (0x8007000E)"},
  };
  for (const auto& c : cases) {
    const std::string text = platform::describeAudioFailure(c.code);
    EXPECT_EQ(text, c.text);
    // Each description must stay on one line, because it is written as part of a single output
    // line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

}  // namespace
