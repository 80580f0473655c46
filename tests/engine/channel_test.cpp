/*
 * Drives one Channel and its 32 voices through the channel's command queue, covering voice
 * allocation, restarting a held note with a fade, the note stack and monophonic glide. It also
 * covers going idle, command order, parameter and route addressing, patch preparation and reset.
 * ChannelRig builds a small patch: device commands are pushed and run, fixture test devices are
 * put into every voice, and finishPatch comes last. Notes and parameter changes are only queued
 * when pushed; they take effect when the next block renders or executeCommands runs. So each test
 * pushes, renders, then inspects voices, buffers or counters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/mixer.h"
#include "engine/channel.h"
#include "engine/mod_group.h"
#include "engine/param_address.h"
#include "engine/voice.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::addRoute;
using testing::connectCommand;
using testing::createCommand;
using testing::putDevice;
using testing::putInEveryVoice;
using testing::TestGate;
using testing::TestModulator;
using testing::TestProbe;
using testing::TestSource;

// One block of 256 frames at 44100 Hz, about 5.805 ms. The idle tests use it to turn tail seconds
// into blocks.
constexpr double kBlockSeconds = 256.0 / 44100.0;

// Expected gain over a 40 dB velocity range: 127 gives 0 dB (gain 1) and 0 gives -40 dB (0.01).
// Velocity 100 gives about -8.5 dB, a gain near 0.376.
double velocityGainReference(int velocity) { return std::pow(10.0, (velocity * 40.0 / 127.0 - 40.0) / 20.0); }

// A channel built the way the song's patches build one: voice bus in slot 0,
// gain stage in slot 29, and in every voice a test source (slot 0), an
// optional gate (slot 1) and the four-input mixer (slot 32).
struct ChannelRig {
  testing::ChannelPtr channel = testing::makeChannel();
  // Stereo block of 256 frames that block() clears and the channel renders into.
  SampleBuffer mix;
  std::vector<TestSource*> sources;
  std::vector<TestGate*> gates;

  // withGate puts a gate between each source and the mixer so a test can silence one voice.
  // withBus=false leaves slot 0 empty; with no voice bus, no voice renders and the channel stays
  // idle.
  explicit ChannelRig(bool withGate = false, bool withBus = true) {
    mix.init(2, 256);
    if (withBus) channel->pushDevice(createCommand(kChannelAudioScope, 4, 0));
    channel->pushDevice(createCommand(kChannelAudioScope, 5, 29));
    channel->pushDevice(connectCommand(kChannelAudioScope, 0, 0, 29, 0));
    channel->pushDevice(createCommand(kVoiceAudioScope, 3, 32));
    // The creates run before the sources are placed and wired, so the voice mixer in slot 32
    // exists when it is connected.
    channel->executeCommands();
    sources = putInEveryVoice<TestSource>(*channel, 0, TestSource::info());
    if (withGate) {
      gates = putInEveryVoice<TestGate>(*channel, 1, TestGate::info());
      channel->pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 1, 0));
      channel->pushDevice(connectCommand(kVoiceAudioScope, 1, 0, 32, 0));
    } else {
      channel->pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 32, 0));
    }
    channel->executeCommands();
    // finishPatch prepares every device, so it must come after all of them are in place.
    channel->finishPatch();
  }
  // The noise generators are shared by every channel the fixtures make, so each rig resets them to
  // keep one test's state out of the next.
  ~ChannelRig() { testing::noise() = {}; }

  void block() {
    // render adds into the mix rather than overwriting it, so the mix is cleared first.
    mix.clear();
    channel->render(mix);
  }
  Voice& voice(int i) { return channel->voice(i); }
  // Output of the voice bus in channel slot 0, where the voices' sum appears before the gain
  // stage.
  SampleBuffer& bus() { return channel->audioDevices().at(0)->output(0); }
  // Every voice plays a Nyquist-rate tone at note / 100, which its DC
  // blocker passes almost unchanged.
  void noteTones() {
    for (TestSource* s : sources) {
      // With levelFromNote, note 60 plays at 0.6 and note 62 at 0.62; that is where the 0.6 and
      // 1.22 in the expected samples come from.
      s->alternate = true;
      s->levelFromNote = true;
    }
  }
};

double tone(int j) { return (j & 1) ? -1.0 : 1.0; }

TEST(ChannelVoices, ARepeatedNoteRestartsItsOwnVoiceWithAOneBlockFade) {
  ChannelRig rig;
  rig.noteTones();
  rig.channel->pushNoteOn(60, 127);
  rig.block();
  ASSERT_TRUE(rig.voice(0).isBusy());

  rig.channel->pushNoteOn(60, 100);
  rig.block();
  EXPECT_EQ(rig.sources[0]->noteOns, 2);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(rig.sources[i]->noteOns, 0) << i;
  EXPECT_EQ(rig.channel->currentVoice(), &rig.voice(0));
  // The fade is used up within the block, so nothing stays pending.
  EXPECT_FALSE(rig.channel->stealPending());
  // The old note fades over this one block while the new one starts.
  const double fresh = velocityGainReference(100);
  for (int j = 0; j < 256; ++j) {
    // The old note at velocity 127 (gain 1) fades linearly from 1 at frame 0 to 0 at frame 255
    // while the new note plays at velocity 100's gain. So j = 0 gives 0.6 × (1 + 0.376) ≈ 0.825,
    // and j = 255 gives -0.6 × 0.376 ≈ -0.225.
    const double expected = 0.6 * tone(j) * ((255 - j) / 255.0 + fresh);
    ASSERT_NEAR(rig.bus().data[0][j], expected, 2e-3) << j;
    ASSERT_EQ(rig.mix.data[0][j], rig.bus().data[0][j]) << j;  // 0 dB gain stage
  }
  // From the next block on only the new note sounds.
  rig.block();
  for (int j = 0; j < 256; ++j) ASSERT_NEAR(rig.bus().data[1][j], 0.6 * tone(j) * fresh, 2e-3) << j;
}

TEST(ChannelVoices, TwoRestartsInOneBlockSumTheirFadesInTheStealBuffer) {
  ChannelRig rig;
  rig.noteTones();
  rig.channel->pushNoteOn(60, 127);
  rig.channel->pushNoteOn(62, 127);
  rig.block();
  rig.channel->pushNoteOn(60, 127);
  rig.channel->pushNoteOn(62, 127);
  rig.block();
  EXPECT_EQ(rig.sources[0]->noteOns, 2);
  EXPECT_EQ(rig.sources[1]->noteOns, 2);
  EXPECT_EQ(rig.sources[2]->noteOns, 0);
  for (int j = 0; j < 256; ++j) {
    // Notes 60 and 62 each fade from full level, so the steal buffer starts at 0.60 + 0.62 = 1.22
    // and falls to 0 by frame 255. The bus adds the two fresh notes, 1.22 × tone, on top.
    const double faded = (0.60 + 0.62) * tone(j) * (255 - j) / 255.0;
    ASSERT_NEAR(rig.channel->stealBuffer().data[0][j], faded, 3e-3) << j;
    ASSERT_NEAR(rig.bus().data[0][j], faded + 1.22 * tone(j), 3e-3) << j;
  }
}

TEST(ChannelVoices, APolyphonicNoteOffReleasesEveryHeldVoiceOfThatNote) {
  // Voice 1 holds 60 but has gone silent; voice 0 is freed and then takes a
  // second 60, so two voices hold the same note.
  ChannelRig rig(true);
  rig.channel->pushNoteOn(50, 100);
  rig.channel->pushNoteOn(60, 100);
  rig.block();
  // Silencing voice 1's gate leaves it idle but still holding 60, since no note-off has arrived.
  rig.gates[1]->ringing = false;
  rig.block();
  ASSERT_FALSE(rig.voice(1).isBusy());
  ASSERT_TRUE(rig.voice(1).isHeld());
  rig.channel->pushNoteOff(50);
  rig.block();
  rig.gates[0]->ringing = false;
  rig.block();
  ASSERT_FALSE(rig.voice(0).isBusy());
  // The second 60 goes to the freed voice 0, so two voices now hold note 60.
  rig.channel->pushNoteOn(60, 100);
  rig.block();
  ASSERT_EQ(rig.voice(0).note(), 60);
  ASSERT_TRUE(rig.voice(0).isHeld());

  rig.channel->pushNoteOff(60);
  rig.block();
  EXPECT_FALSE(rig.voice(0).isHeld());
  EXPECT_FALSE(rig.voice(1).isHeld());
  EXPECT_EQ(rig.gates[0]->noteOffs, 2);  // one for 50, one for 60
  EXPECT_EQ(rig.gates[1]->noteOffs, 1);
  // 60 was struck twice and released once, so it stays on the stack; the
  // released voice 0 still rings and plays it.
  ASSERT_EQ(rig.channel->noteStack().count, 1);
  EXPECT_EQ(rig.channel->noteStack().top(), 60);
  EXPECT_EQ(rig.channel->currentVoice(), &rig.voice(0));
}

TEST(ChannelVoices, AfterANoteOffTheCurrentVoicePlaysTheTopOfTheStack) {
  ChannelRig rig;
  rig.channel->pushNoteOn(64, 100);
  rig.channel->pushNoteOn(67, 100);
  rig.channel->pushNoteOn(71, 100);
  rig.channel->pushNoteOff(71);
  rig.block();
  // The notes took voices 0, 1 and 2. After 71 is released the stack top is 67, which voice 1
  // plays.
  EXPECT_EQ(rig.channel->currentVoice(), &rig.voice(1));
  rig.channel->pushNoteOff(64);  // not the top: the top is still 67
  rig.block();
  EXPECT_EQ(rig.channel->currentVoice(), &rig.voice(1));
  rig.channel->pushNoteOff(67);
  rig.block();
  // The stack is empty now, so no voice is current.
  EXPECT_EQ(rig.channel->currentVoice(), nullptr);
}

// Settings parameter 1 is the voice mode, 2 the glide time and 3 the glide curve. The mode is
// truncated, so 1.9 selects mode 1, monophonic.
void setMonophonic(Channel& channel, float glideTime, float curve) {
  channel.pushSetParam(ParamAddress::parameter(kChannelSettingsScope, 0, 1), 1.9f);  // truncates to 1
  channel.pushSetParam(ParamAddress::parameter(kChannelSettingsScope, 0, 2), glideTime);
  channel.pushSetParam(ParamAddress::parameter(kChannelSettingsScope, 0, 3), curve);
}

TEST(ChannelVoices, MonophonicPlayGlidesBetweenHeldNotesAndReleasesWithTheLast) {
  ChannelRig rig;
  // 0.05 s is 0.05 / 0.005805 ≈ 8.6 blocks, so the ten blocks rendered below finish the glide.
  setMonophonic(*rig.channel, 0.05f, 0.5f);  // 0.05 s: under nine blocks
  rig.channel->pushNoteOn(60, 100);
  rig.block();
  ASSERT_EQ(rig.channel->voiceMode(), 1);
  Voice& v = rig.voice(0);
  EXPECT_EQ(rig.channel->currentVoice(), &v);
  EXPECT_EQ(v.pitch().endValue, 60.0f);

  // B while A is held: the same voice glides, nothing restarts.
  rig.channel->pushNoteOn(67, 20);
  for (int b = 0; b < 10; ++b) rig.block();
  EXPECT_EQ(v.pitch().endValue, 67.0f);
  // The legato note keeps the first note's velocity and sends no new note-on to the source.
  EXPECT_EQ(v.velocity(), 100);
  EXPECT_EQ(rig.sources[0]->noteOns, 1);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(rig.sources[i]->noteOns, 0);

  // Releasing B glides back to A.
  rig.channel->pushNoteOff(67);
  rig.block();
  // After a single block, the glide back to 60 is only part of the way there.
  EXPECT_GT(v.pitch().endValue, 60.0f);
  EXPECT_LT(v.pitch().endValue, 67.0f);
  for (int b = 0; b < 10; ++b) rig.block();
  EXPECT_EQ(v.pitch().endValue, 60.0f);
  EXPECT_TRUE(v.isHeld());
  // Releasing 67 while 60 is held sends no note-off to the source.
  EXPECT_EQ(rig.sources[0]->noteOffs, 0);

  // Releasing A releases the voice.
  rig.channel->pushNoteOff(60);
  rig.block();
  EXPECT_FALSE(v.isHeld());
  EXPECT_EQ(rig.sources[0]->noteOffs, 1);
  EXPECT_EQ(rig.channel->currentVoice(), nullptr);
}

TEST(ChannelVoices, AMonophonicLegatoNoteLeavesAnIdleChannelIdle) {
  // Without a voice bus nothing renders, so the channel idles while A is held.
  ChannelRig rig(false, false);
  setMonophonic(*rig.channel, 0.0f, 0.5f);
  rig.channel->pushNoteOn(60, 100);
  rig.block();
  ASSERT_FALSE(rig.channel->isActive());
  ASSERT_TRUE(rig.voice(0).isHeld());
  rig.channel->pushNoteOn(62, 127);
  rig.block();
  EXPECT_FALSE(rig.channel->isActive());
  EXPECT_EQ(rig.voice(0).note(), 62);
  // The legato change reaches the voice's note but not its velocity, and it does not wake the
  // channel.
  EXPECT_EQ(rig.voice(0).velocity(), 100);
}

TEST(ChannelVoices, SwitchingToMonophonicReleasesAllButTheCurrentVoice) {
  ChannelRig rig;
  rig.channel->pushNoteOn(60, 100);
  rig.channel->pushNoteOn(62, 100);
  rig.channel->pushNoteOn(64, 100);
  rig.block();
  ASSERT_EQ(rig.channel->currentVoice(), &rig.voice(2));
  // 3000010 is settings parameter 1, the voice mode set in setMonophonic; 1.0 makes the channel
  // monophonic.
  rig.channel->pushSetParam(3000010, 1.0f);
  rig.block();
  EXPECT_FALSE(rig.voice(0).isHeld());
  EXPECT_FALSE(rig.voice(1).isHeld());
  EXPECT_TRUE(rig.voice(2).isHeld());
  ASSERT_EQ(rig.channel->noteStack().count, 1);
  EXPECT_EQ(rig.channel->noteStack().top(), 64);

  // Back to polyphonic changes nothing at once.
  rig.channel->pushSetParam(3000010, 0.0f);
  rig.block();
  EXPECT_TRUE(rig.voice(2).isHeld());
  EXPECT_EQ(rig.channel->currentVoice(), &rig.voice(2));
}

TEST(ChannelIdle, ASilentChannelGoesIdleOnceItsSilenceOutlastsBothTails) {
  struct Case {
    float channelTail, voiceTail;
  };
  const Case cases[] = {{0.05f, 0.03f}, {0.08f, 0.0f}, {0.0f, 0.08f}, {0.0f, 0.0f}, {0.2f, 0.1f}};
  for (const Case& c : cases) {
    ChannelRig rig;
    // The channel tail sits between the voice bus and the gain stage.
    auto* ring = putDevice<TestProbe>(rig.channel->audioDevices(), 1, TestProbe::info(), false);
    ring->ownTail = c.channelTail;
    rig.channel->pushDevice(connectCommand(kChannelAudioScope, 0, 0, 1, 0));
    rig.channel->pushDevice(connectCommand(kChannelAudioScope, 1, 0, 29, 0));
    rig.channel->executeCommands();
    for (TestSource* s : rig.sources) s->ownTail = c.voiceTail;

    // A note that starts and ends in the same block: silence from block 1.
    rig.channel->pushNoteOn(60, 100);
    rig.channel->pushNoteOff(60);
    const double tail = double(c.channelTail) + double(c.voiceTail);
    // Silence starts at block 1, and the channel goes idle once its silence outlasts both tails
    // together. For example, 0.05 + 0.03 = 0.08 s is 13.78 blocks, so 14 blocks are rendered in
    // all; with no tail, just 1.
    const int expectedBlocks = int(std::floor(tail / kBlockSeconds)) + 1;
    int blocks = 0;
    // Before the first block the note is only queued and the channel is inactive, so at least one
    // block must be rendered.
    while (rig.channel->isActive() || blocks == 0) {
      rig.block();
      ++blocks;
      ASSERT_LT(blocks, 1000);
    }
    EXPECT_EQ(blocks, expectedBlocks) << c.channelTail << " + " << c.voiceTail;
  }
}

TEST(ChannelIdle, AHeldNoteKeepsTheChannelActiveAndALoudOneResetsTheSilence) {
  ChannelRig rig;
  for (TestSource* s : rig.sources) s->ownTail = 0.01f;
  rig.channel->pushNoteOn(60, 127);
  for (int b = 0; b < 40; ++b) rig.block();  // silent, but a voice is busy
  EXPECT_TRUE(rig.channel->isActive());
  rig.channel->pushNoteOff(60);
  // After 40 silent blocks (about 0.23 s) the 0.01 s tail has long passed, so the release alone
  // lets the channel go idle.
  rig.block();  // the silence already outlasts the tail
  EXPECT_FALSE(rig.channel->isActive());

  // A loud note: the follower holds the silence at 0 until its level,
  // falling by 2.5 % a frame after the release, drops to 5e-5.
  ChannelRig loud;
  loud.sources[0]->left = loud.sources[0]->right = 0.5f;
  loud.sources[0]->alternate = true;
  loud.channel->pushNoteOn(60, 127);
  for (int b = 0; b < 4; ++b) {
    loud.block();
    EXPECT_EQ(loud.channel->silentTime(), 0.0f);
  }
  const double startLevel = loud.channel->level();
  // Frames for the follower's level to fall from its start to 5e-5 at 0.975 per frame, rounded up
  // to whole blocks. A start of 0.5, for example, needs ln(1e-4) / ln(0.975) ≈ 363.8, so 364
  // frames, which is 2 blocks.
  const int framesToSilence = int(std::ceil(std::log(5.0e-5 / startLevel) / std::log(0.975)));
  const int expectedBlocks = (framesToSilence + 255) / 256;
  loud.channel->pushNoteOff(60);
  int blocks = 0;
  while (loud.channel->isActive()) {
    loud.block();
    ++blocks;
    ASSERT_LT(blocks, 100);
  }
  EXPECT_EQ(blocks, expectedBlocks);
  // An idle channel adds nothing to the mix, even with a signal at its output.
  for (int j = 0; j < 256; ++j) loud.channel->audioDevices().at(29)->output(0).data[0][j] = 1.0f;
  loud.block();
  EXPECT_EQ(loud.mix.data[0][0], 0.0f);
}

TEST(ChannelIdle, WithoutAVoiceBusNoVoiceRendersAndTheChannelIdlesWithNotesHeld) {
  ChannelRig rig(false, false);
  rig.channel->pushNoteOn(60, 100);
  rig.block();
  EXPECT_EQ(rig.sources[0]->renders, 0);
  EXPECT_TRUE(rig.voice(0).isHeld());
  EXPECT_FALSE(rig.channel->isActive());

  // Commands queued while idle still run at the next block.
  rig.channel->pushSetParam(ParamAddress::parameter(kChannelAudioScope, 29, 1), -6.0f);
  rig.block();
  EXPECT_EQ(static_cast<Mixer*>(rig.channel->audioDevices().at(29))->levelDb(0), -6.0f);
}

TEST(ChannelCommands, CommandsPushedInABlockRunInPushOrderBeforeItsRender) {
  for (bool noteFirst : {true, false}) {
    ChannelRig rig;
    std::vector<std::string> log;
    // Probes in slot 2 of voices 0 and 5 log each call they receive, which shows which voices get
    // each command.
    putDevice<TestProbe>(rig.voice(0).audioDevices(), 2, TestProbe::info(), true, &log, "v0");
    putDevice<TestProbe>(rig.voice(5).audioDevices(), 2, TestProbe::info(), true, &log, "v5");
    const std::int32_t address = ParamAddress::parameter(kVoiceAudioScope, 2, 3);
    if (noteFirst) {
      rig.channel->pushNoteOn(60, 100);
      rig.channel->pushSetParam(address, 0.25f);
    } else {
      rig.channel->pushSetParam(address, 0.25f);
      rig.channel->pushNoteOn(60, 100);
    }
    rig.block();
    // A voice-scope parameter reaches every voice, the note-on reaches only voice 0, and only the
    // busy voice 0 renders.
    const std::vector<std::string> noteThenParam = {"v0 noteOn 60 100", "v0 setParam 3 0.250000",
                                                    "v5 setParam 3 0.250000", "v0 render"};
    const std::vector<std::string> paramThenNote = {"v0 setParam 3 0.250000", "v5 setParam 3 0.250000",
                                                    "v0 noteOn 60 100", "v0 render"};
    EXPECT_EQ(log, noteFirst ? noteThenParam : paramThenNote);
    EXPECT_EQ(rig.channel->queue().count(), 0);
  }
}

TEST(ChannelCommands, KindsThatNameNothingAreSkipped) {
  ChannelRig rig;
  // Records of these kinds, filled like a note-on, must each be skipped without disturbing the
  // real note-on pushed after them.
  for (std::int32_t kind : {3, 4, 5, 7, 8, 12, -1}) {
    // A note-on in every field but its kind.
    Command record{};
    record.kind = static_cast<CommandKind>(kind);
    record.note = 60;
    record.velocity = 100;
    rig.channel->pushRecord(record);
  }
  rig.channel->pushNoteOn(62, 100);
  rig.block();
  EXPECT_EQ(rig.sources[0]->noteOns, 1);
  EXPECT_EQ(rig.voice(0).note(), 62);
  EXPECT_EQ(rig.channel->noteStack().count, 1);
}

TEST(ChannelCommands, AllNotesOffReleasesEveryHeldVoiceAndEmptiesTheStack) {
  ChannelRig rig;
  for (int note : {60, 64, 67}) rig.channel->pushNoteOn(note, 100);
  rig.block();
  rig.channel->pushAllNotesOff();
  rig.block();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(rig.voice(i).isHeld()) << i;
    EXPECT_EQ(rig.sources[i]->noteOffs, 1) << i;
  }
  EXPECT_EQ(rig.sources[3]->noteOffs, 0);
  EXPECT_EQ(rig.channel->noteStack().count, 0);
  EXPECT_EQ(rig.channel->currentVoice(), nullptr);
}

TEST(ChannelCommands, ParameterChangesReachTheListTheirAddressNames) {
  ChannelRig rig;
  auto* channelDevice = putDevice<TestProbe>(rig.channel->audioDevices(), 2, TestProbe::info(), false);
  auto* channelModulator = putDevice<TestProbe>(rig.channel->modulators(), 5, TestProbe::info(), false);
  auto voiceDevices = putInEveryVoice<TestProbe>(*rig.channel, 2, TestProbe::info());
  std::vector<TestProbe*> voiceModulators;
  for (Voice* v : testing::voicesOf(*rig.channel)) voiceModulators.push_back(putDevice<TestProbe>(v->modulators(), 20, TestProbe::info(), true));

  rig.channel->pushSetParam(1002010, 1.0f);  // channel device 2, parameter 1
  rig.channel->pushSetParam(2005020, 2.0f);  // channel modulator 5, parameter 2
  rig.channel->pushSetParam(2020030, 3.0f);  // voice modulator 20, parameter 3
  rig.channel->pushSetParam(2040, 4.0f);     // voice device 2, parameter 4
  rig.channel->pushSetParam(3000020, 0.3f);  // glide time
  rig.channel->pushSetParam(3000030, 0.7f);  // glide curve
  // The last three addresses name nothing. glideTime staying 0.3 shows that slot 1 did not act as
  // slot 0, and voiceMode staying 0 shows that setting 4 changed nothing.
  rig.channel->pushSetParam(3001020, 9.0f);  // slot 1 of the settings: nothing
  rig.channel->pushSetParam(3000040, 9.0f);  // setting 4: nothing
  rig.channel->pushSetParam(4002010, 9.0f);  // no such scope
  rig.channel->executeCommands();

  EXPECT_EQ(channelDevice->lastIndex, 1);
  EXPECT_EQ(channelDevice->lastValue, 1.0f);
  EXPECT_EQ(channelModulator->lastIndex, 2);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(voiceModulators[i]->lastIndex, 3);
    EXPECT_EQ(voiceDevices[i]->lastIndex, 4);
  }
  EXPECT_EQ(rig.channel->glideTime(), 0.3f);
  EXPECT_EQ(rig.channel->glideCurve(), 0.7f);
  EXPECT_EQ(rig.channel->voiceMode(), 0);
}

TEST(ChannelCommands, RoutesAndModulatorConnectionsFindTheirSourceLists) {
  ChannelRig rig;
  auto* channelLfo = putDevice<TestModulator>(rig.channel->modulators(), 3, TestModulator::info(), false, 4);
  auto* channelTarget = putDevice<TestProbe>(rig.channel->modulators(), 7, TestProbe::info(), false);
  std::vector<TestModulator*> voiceLfos;
  std::vector<TestProbe*> voiceTargets;
  for (Voice* v : testing::voicesOf(*rig.channel)) {
    voiceLfos.push_back(putDevice<TestModulator>(v->modulators(), 20, TestModulator::info(), true, 4));
    voiceTargets.push_back(putDevice<TestProbe>(v->modulators(), 24, TestProbe::info(), true));
  }

  // addRoute takes a target parameter address, a source modulator address and an amount. As the
  // checks show, mixer input n lands in modulation group n - 1, and the gain stage's route lands
  // in its group 0.
  rig.channel->pushRoute(addRoute(32002, 2003000, 0.5f));   // voice mixer input 2 <- channel LFO
  rig.channel->pushRoute(addRoute(32003, 2020000, 0.25f));  // voice mixer input 3 <- voice LFO
  rig.channel->pushRoute(addRoute(1029001, 2003000, 2.0f));  // gain stage <- channel LFO
  rig.channel->pushRoute(addRoute(2024001, 2003000, 1.0f));  // modulators take no routes
  rig.channel->pushDevice(connectCommand(kModulatorScope, 3, 0, 7, 1));   // channel -> channel
  rig.channel->pushDevice(connectCommand(kModulatorScope, 3, 0, 24, 0));  // channel -> voice
  rig.channel->pushDevice(connectCommand(kModulatorScope, 20, 0, 24, 2));  // voice -> voice
  rig.channel->executeCommands();

  for (int i = 0; i < 32; ++i) {
    const Device& mixer = *rig.voice(i).audioDevices().at(32);
    EXPECT_EQ(mixer.group(1).slots[0].source, channelLfo);
    EXPECT_EQ(mixer.group(1).slots[0].amount, 0.5f);
    EXPECT_EQ(mixer.group(2).slots[0].source, voiceLfos[i]);
    // A voice modulator's input can come from a channel modulator as well as from its own voice's
    // modulators.
    EXPECT_EQ(voiceTargets[i]->input(0).source, channelLfo);
    EXPECT_EQ(voiceTargets[i]->input(2).source, voiceLfos[i]);
  }
  const Device& gain = *rig.channel->audioDevices().at(29);
  EXPECT_EQ(gain.group(0).slots[0].source, channelLfo);
  EXPECT_EQ(gain.group(0).slots[0].amount, 2.0f);
  EXPECT_EQ(channelTarget->input(1).source, channelLfo);
}

TEST(ChannelCommands, FinishPatchPreparesChannelModulatorsThenVoicesThenChannelDevices) {
  testing::ChannelPtr channel = testing::makeChannel();
  std::vector<std::string> log;
  putDevice<TestProbe>(channel->audioDevices(), 29, TestProbe::info(), false, &log, "channel audio");
  putDevice<TestProbe>(channel->modulators(), 2, TestProbe::info(), false, &log, "channel modulator");
  for (int i : {0, 31}) {
    Voice* v = &channel->voice(i);
    const std::string name = "voice " + std::to_string(i);
    putDevice<TestProbe>(v->audioDevices(), 32, TestProbe::info(), true, &log, name + " audio");
    putDevice<TestProbe>(v->modulators(), 16, TestProbe::info(), true, &log, name + " modulator");
  }
  channel->finishPatch();
  // Channel modulators go first, then each voice's modulators before that voice's audio devices,
  // voice by voice, and the channel's audio devices last.
  EXPECT_EQ(log, (std::vector<std::string>{"channel modulator prepare", "voice 0 modulator prepare",
                                           "voice 0 audio prepare", "voice 31 modulator prepare",
                                           "voice 31 audio prepare", "channel audio prepare"}));
}

TEST(ChannelCommands, AResetFreesEveryDeviceAndDropsAPendingFade) {
  ChannelRig rig;
  rig.channel->pushNoteOn(60, 100);
  rig.block();
  rig.channel->pushNoteOn(60, 100);
  rig.channel->executeCommands();
  ASSERT_TRUE(rig.channel->stealPending());
  rig.channel->pushReset();
  // The pending fade is dropped as soon as the reset is pushed, before any command runs.
  EXPECT_FALSE(rig.channel->stealPending());
  rig.channel->executeCommands();
  rig.block();
  EXPECT_EQ(rig.channel->audioDevices().at(0), nullptr);
  EXPECT_EQ(rig.channel->audioDevices().at(29), nullptr);
  for (Voice* v : testing::voicesOf(*rig.channel)) {
    EXPECT_EQ(v->audioDevices().at(32), nullptr);
    EXPECT_EQ(v->audioDevices().at(0), nullptr);
  }
}

TEST(ChannelSetup, ConstructionAndRatesReachEveryVoice) {
  testing::ChannelPtr channel = testing::makeChannel();
  EXPECT_FALSE(channel->isActive());
  EXPECT_TRUE(channel->voice(0).isFirstVoice());
  for (int i = 1; i < 32; ++i) EXPECT_FALSE(channel->voice(i).isFirstVoice());
  EXPECT_EQ(channel->firstVoice(), &channel->voice(0));
  // Its blocks draw from the noise generators it was handed.
  const BlockContext context = channel->blockContext();
  EXPECT_EQ(context.noise, &testing::noise());
  EXPECT_EQ(context.pitch, nullptr);
  // The channel has 30 audio slots with its output at 29, while each voice has 33 with its output
  // at the mixer in slot 32. The modulator lists have no output slot.
  EXPECT_EQ(channel->audioDevices().capacity(), 30);
  EXPECT_EQ(channel->audioDevices().outputSlot(), 29);
  EXPECT_EQ(channel->modulators().capacity(), 16);
  EXPECT_EQ(channel->modulators().outputSlot(), -1);
  for (Voice* v : testing::voicesOf(*channel)) {
    EXPECT_EQ(v->sampleRate(), 44100.0f);
    EXPECT_EQ(v->audioDevices().capacity(), 33);
    EXPECT_EQ(v->audioDevices().outputSlot(), 32);
    EXPECT_EQ(v->modulators().capacity(), 32);
    EXPECT_EQ(v->modulators().outputSlot(), -1);
    EXPECT_EQ(v->note(), -1);
    EXPECT_NEAR(v->dcBlocker().coefficient, 0.000712, 5e-7);
  }
  // The steal buffer holds one stereo block, where the fades of restarted voices are summed.
  EXPECT_EQ(channel->stealBuffer().channels, 2);
  EXPECT_EQ(channel->stealBuffer().frames, 256);
}

}  // namespace
}  // namespace vellamorn
