#include "engine/device_factory.h"

#include <gtest/gtest.h>

#include <set>

#include "devices/amp_envelope.h"
#include "devices/chorus.h"
#include "devices/crossfader.h"
#include "devices/filter.h"
#include "devices/mixer.h"
#include "devices/oscillator.h"
#include "devices/panner.h"
#include "devices/reverb.h"
#include "devices/ring_modulator.h"
#include "devices/shelving_eq.h"
#include "devices/spectral_oscillator.h"
#include "devices/stereo_delay.h"
#include "devices/stereo_splitter.h"
#include "devices/stereo_width.h"
#include "devices/voice_bus.h"
#include "devices/waveshaper.h"
#include "engine/channel.h"
#include "engine/param_address.h"
#include "engine/voice.h"
#include "modulators/envelope_modulator.h"
#include "modulators/lfo.h"
#include "modulators/sample_and_hold.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::createCommand;

// The types each level accepts and whose classes exist so far.
const std::set<int> kVoiceTypesBuilt = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16};
const std::set<int> kChannelTypesBuilt = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Modulator types by level: the envelope modulator follows notes, so it
// exists only in voices.
const std::set<int> kVoiceModulatorTypes = {0, 1, 2};
const std::set<int> kChannelModulatorTypes = {0, 2};

TEST(DeviceFactory, EachLevelCreatesOnlyTheTypesItAllows) {
  Channel* channel = testing::makeChannel();
  for (int type = -1; type <= 18; ++type) {
    // One slot per type so that nothing is replaced.
    const int slot = type + 1;
    channel->pushDevice(createCommand(kVoiceAudioScope, type, slot));
    channel->pushDevice(createCommand(kChannelAudioScope, type, slot % 29));
    channel->executeCommands();
    const Device* inVoice = channel->voices[7]->audioDevices.at(slot);
    EXPECT_EQ(inVoice != nullptr, kVoiceTypesBuilt.count(type) == 1) << "voice type " << type;
    if (inVoice) {
      EXPECT_EQ(inVoice->voice, channel->voices[7]);
      EXPECT_EQ(inVoice->channel, channel);
      EXPECT_EQ(inVoice->slot, slot);
      EXPECT_EQ(inVoice->sampleRate, 44100.0f);
      EXPECT_EQ(inVoice->blockSize, 256);
    }
    const Device* inChannel = channel->audioDevices.at(slot % 29);
    EXPECT_EQ(inChannel != nullptr, kChannelTypesBuilt.count(type) == 1) << "channel type " << type;
    if (inChannel) {
      EXPECT_EQ(inChannel->voice, nullptr);
      EXPECT_EQ(inChannel->blockSize, 256);
    }
    // Cleared first, so that a modulator of an earlier type cannot answer.
    channel->pushReset();
    channel->pushDevice(createCommand(kModulatorScope, type, 3));
    channel->pushDevice(createCommand(kModulatorScope, type, 20));
    channel->executeCommands();
    EXPECT_EQ(channel->modulators.at(3) != nullptr, kChannelModulatorTypes.count(type) == 1) << type;
    EXPECT_EQ(channel->voices[0]->modulators.at(20) != nullptr, kVoiceModulatorTypes.count(type) == 1) << type;
    if (const Device* m = channel->modulators.at(3)) {
      EXPECT_EQ(m->voice, nullptr);
    }
    if (const Device* m = channel->voices[0]->modulators.at(20)) {
      EXPECT_EQ(m->voice, channel->voices[0]);
    }
  }
}

TEST(DeviceFactory, TypeNumbersMapToTheirClasses) {
  Channel* channel = testing::makeChannel();
  Voice* voice = channel->voices[0];
  EXPECT_NE(dynamic_cast<Mixer*>(createVoiceAudioDevice(channel, voice, 1, 3)), nullptr);
  auto* gain = dynamic_cast<Mixer*>(createChannelAudioDevice(channel, 29, 5));
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->mixInputs, 1);
  EXPECT_NE(dynamic_cast<VoiceBus*>(createChannelAudioDevice(channel, 0, 4)), nullptr);
  EXPECT_NE(dynamic_cast<Panner*>(createVoiceAudioDevice(channel, voice, 1, 6)), nullptr);
  EXPECT_NE(dynamic_cast<StereoSplitter*>(createChannelAudioDevice(channel, 1, 7)), nullptr);
  EXPECT_NE(dynamic_cast<StereoWidth*>(createVoiceAudioDevice(channel, voice, 1, 8)), nullptr);
  EXPECT_NE(dynamic_cast<Crossfader*>(createChannelAudioDevice(channel, 1, 9)), nullptr);
  EXPECT_NE(dynamic_cast<SpectralOscillator*>(createVoiceAudioDevice(channel, voice, 1, 16)), nullptr);
  EXPECT_NE(dynamic_cast<Oscillator*>(createVoiceAudioDevice(channel, voice, 1, 0)), nullptr);
  auto* voiceFilter = dynamic_cast<Filter*>(createVoiceAudioDevice(channel, voice, 1, 1));
  ASSERT_NE(voiceFilter, nullptr);
  EXPECT_TRUE(voiceFilter->keyTrack);
  EXPECT_TRUE(voiceFilter->peakEnabled);
  auto* channelFilter = dynamic_cast<Filter*>(createChannelAudioDevice(channel, 1, 1));
  ASSERT_NE(channelFilter, nullptr);
  EXPECT_FALSE(channelFilter->keyTrack);
  EXPECT_NE(dynamic_cast<AmpEnvelope*>(createVoiceAudioDevice(channel, voice, 1, 2)), nullptr);
  EXPECT_NE(dynamic_cast<Lfo*>(createModulator(channel, nullptr, 1, 0)), nullptr);
  EXPECT_NE(dynamic_cast<EnvelopeModulator*>(createModulator(channel, voice, 17, 1)), nullptr);
  EXPECT_NE(dynamic_cast<SampleAndHold*>(createModulator(channel, nullptr, 1, 2)), nullptr);
  EXPECT_NE(dynamic_cast<StereoDelay*>(createVoiceAudioDevice(channel, voice, 1, 10)), nullptr);
  EXPECT_NE(dynamic_cast<StereoDelay*>(createChannelAudioDevice(channel, 1, 10)), nullptr);
  EXPECT_NE(dynamic_cast<Chorus*>(createChannelAudioDevice(channel, 1, 11)), nullptr);
  EXPECT_NE(dynamic_cast<Reverb*>(createChannelAudioDevice(channel, 1, 12)), nullptr);
  EXPECT_NE(dynamic_cast<ShelvingEq*>(createVoiceAudioDevice(channel, voice, 1, 13)), nullptr);
  EXPECT_NE(dynamic_cast<RingModulator*>(createChannelAudioDevice(channel, 1, 14)), nullptr);
  EXPECT_NE(dynamic_cast<Waveshaper*>(createVoiceAudioDevice(channel, voice, 1, 15)), nullptr);
}

TEST(DeviceFactory, ACreatedOutputDeviceIsReachableAndReplacesItsPredecessor) {
  Channel* channel = testing::makeChannel();
  channel->pushDevice(createCommand(kChannelAudioScope, 5, 29));
  channel->executeCommands();
  Device* first = channel->audioDevices.at(29);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->reachable);
  channel->pushDevice(createCommand(kChannelAudioScope, 3, 29));
  channel->executeCommands();
  EXPECT_NE(channel->audioDevices.at(29), first);
  EXPECT_TRUE(channel->audioDevices.at(29)->reachable);
  EXPECT_EQ(static_cast<Mixer*>(channel->audioDevices.at(29))->mixInputs, 4);
}

}  // namespace
}  // namespace vellamorn
