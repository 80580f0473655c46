/*
 * Tests DeviceFactory, which turns a type number and a slot into a Device by finding the matching
 * DeviceInfo declaration in a DeviceRegistry and calling its create function. It does this at four
 * levels: voice audio, channel audio, voice modulator and channel modulator. Audio and modulator
 * types are numbered separately, with the modulator flag as part of the key. The helpers build,
 * allows and slotFor let each test sweep every level: build asks the factory, allows restates from
 * the declaration whether that level admits it, and the two answers must agree. Later tests run
 * the same path through a Channel's commands and check the classes built, level-dependent setup,
 * tables shared between voices, and replacement at the output slot.
 */
#include "engine/device_factory.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <typeinfo>
#include <utility>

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
#include "engine/voice_shared.h"
#include "modulators/envelope_modulator.h"
#include "modulators/lfo.h"
#include "modulators/sample_and_hold.h"
#include "song/device_catalog.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::createCommand;

// The four lists a device can be asked for.
enum class Level { VoiceAudio, ChannelAudio, VoiceModulator, ChannelModulator };
// Iterated by the sweeping tests so that each one covers all four levels.
constexpr Level kLevels[] = {Level::VoiceAudio, Level::ChannelAudio, Level::VoiceModulator, Level::ChannelModulator};

bool isVoiceLevel(Level level) { return level == Level::VoiceAudio || level == Level::VoiceModulator; }
bool isModulatorLevel(Level level) { return level == Level::VoiceModulator || level == Level::ChannelModulator; }

// What `factory` builds for `type` at `level`, as the first voice where the
// level is a voice's.
Device* build(const DeviceFactory& factory, Level level, std::int32_t slot, std::int32_t type, VoiceShared& shared) {
  // Voice audio is always built as the first voice, because true is passed. For modulators, the
  // flag passed is the voice level, true or false.
  switch (level) {
    case Level::VoiceAudio:
      return factory.voiceAudio(slot, type, true, shared);
    case Level::ChannelAudio:
      return factory.channelAudio(slot, type);
    case Level::VoiceModulator:
      return factory.modulator(slot, type, true);
    case Level::ChannelModulator:
      return factory.modulator(slot, type, false);
  }
  // Reached only for a value outside the enum.
  return nullptr;
}

// Whether a declaration admits a device at `level`.
bool allows(const DeviceInfo& info, Level level) {
  // A declaration with no create function, or one whose modulator flag differs from the level's
  // kind, is never allowed. Otherwise inVoice or inChannel decides. For example, the probe
  // declaration below, with inVoice true and inChannel false, is allowed only at VoiceAudio.
  if (info.create == nullptr || info.modulator != isModulatorLevel(level)) return false;
  return isVoiceLevel(level) ? info.inVoice : info.inChannel;
}

// Where in the patch tables a level's devices sit: a slot that the level's
// own list holds.
std::int32_t slotFor(Level level) {
  // Each test reads the slot back through device->slot(), so a value the factory ignored or
  // altered would show up there.
  switch (level) {
    case Level::VoiceAudio:
      return 5;
    case Level::ChannelAudio:
      return 7;
    case Level::VoiceModulator:
      return 20;
    case Level::ChannelModulator:
      return 3;
  }
  return 0;
}

TEST(DeviceFactory, EveryDeclaredTypeIsBuiltExactlyWhereItsDeclarationAllowsIt) {
  const DeviceFactory factory(builtinDevices(), testing::tables());
  for (const DeviceInfo& info : builtinDevices().all()) {
    for (Level level : kLevels) {
      // A level of the other numbering would find a different type.
      if (info.modulator != isModulatorLevel(level)) continue;
      VoiceShared shared;
      const std::int32_t slot = slotFor(level);
      Device* device = build(factory, level, slot, info.type, shared);
      // The factory must return nullptr exactly where allows says no, and a device everywhere
      // else.
      ASSERT_EQ(device != nullptr, allows(info, level)) << info.name << " at level " << int(level);
      if (device == nullptr) continue;
      EXPECT_EQ(device->slot(), slot) << info.name;
      EXPECT_EQ(device->inputCount(), info.inputs) << info.name;
      EXPECT_EQ(device->outputCount(), info.outputs) << info.name;
      EXPECT_EQ(device->groupCount(), info.groupCount()) << info.name;
      // Every output of every built-in device is expected to carry two channels.
      for (std::int32_t o = 0; o < info.outputs; ++o) EXPECT_EQ(device->output(o).channels, 2) << info.name;
      // Built by this declaration's own create function.
      VoiceShared directShared;
      // Building directly with this declaration's create function, for the same slot and level,
      // gives a reference object. Matching typeid values show that the factory dispatched to this
      // declaration rather than to another one with the same number.
      Device* direct = info.create(testing::setupFor(info, slot, isVoiceLevel(level), true, &directShared));
      const Device& built = *device;
      const Device& reference = *direct;
      EXPECT_EQ(typeid(built), typeid(reference)) << info.name;
      destroyDevice(direct);
      destroyDevice(device);
    }
  }
}

TEST(DeviceFactory, TypesTheRegistryDoesNotDeclareBuildNothing) {
  const DeviceFactory factory(builtinDevices(), testing::tables());
  int undeclared = 0;
  // The sweep runs from one below zero to one above kSettingsType, so numbers just outside the
  // declared range are tried as well.
  for (std::int32_t type = -1; type <= kSettingsType + 1; ++type) {
    for (Level level : kLevels) {
      if (builtinDevices().findType(isModulatorLevel(level), type) != nullptr) continue;
      ++undeclared;
      VoiceShared shared;
      Device* device = build(factory, level, slotFor(level), type, shared);
      EXPECT_EQ(device, nullptr) << "type " << type << " at level " << int(level);
      destroyDevice(device);
    }
  }
  // Guards against a vacuous pass: the sweep must actually hit some undeclared type.
  EXPECT_GT(undeclared, 0);
}

TEST(DeviceFactory, TheRegistryDeclaresEachTypeNumberAndNameOnce) {
  std::set<std::pair<bool, std::int32_t>> types;
  std::set<std::string_view> names;
  for (const DeviceInfo& info : builtinDevices().all()) {
    // Types are keyed by the pair of modulator flag and number, so the same number may appear once
    // as audio and once as a modulator. Names must be unique across both kinds.
    EXPECT_TRUE(types.insert({info.modulator, info.type}).second) << info.name;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_TRUE(info.inVoice || info.inChannel) << info.name;
    EXPECT_NE(info.create, nullptr) << info.name;
  }
}

// A device declared only to a factory of its own: voice level, audio type 40.
constexpr DeviceInfo kProbeOnly[] = {{"probe", false, 40, true, false, 2, 1, {}, {}, &createDevice<testing::TestProbe>},
                                     {"undone", false, 41, true, true, 1, 1, {}, {}, nullptr}};
// The registry wraps the two-entry array. Only "probe" has a create function, and "undone" has
// none, even though both of its levels are allowed.
constexpr DeviceRegistry kProbeRegistry{kProbeOnly};

TEST(DeviceFactory, AFactoryBuildsFromTheRegistryItIsGivenAndNothingElse) {
  const DeviceFactory factory(kProbeRegistry, testing::tables());
  // Equal addresses show that the factory refers to the registry it was given, rather than to a
  // copy of it.
  EXPECT_EQ(&factory.registry(), &kProbeRegistry);
  VoiceShared shared;
  Device* probe = factory.voiceAudio(3, 40, false, shared);
  ASSERT_NE(dynamic_cast<testing::TestProbe*>(probe), nullptr);
  EXPECT_EQ(probe->inputCount(), 2);
  EXPECT_EQ(probe->slot(), 3);
  destroyDevice(probe);
  EXPECT_EQ(factory.channelAudio(3, 40), nullptr);  // declared for voices only
  // A declaration without a create function builds nothing anywhere.
  EXPECT_EQ(factory.voiceAudio(3, 41, true, shared), nullptr);
  EXPECT_EQ(factory.channelAudio(3, 41), nullptr);
  // The built-in types are unknown to it.
  for (const DeviceInfo& info : builtinDevices().all()) {
    for (Level level : kLevels) {
      // Built-in types that share a number and kind with a probe registry entry are skipped,
      // because that entry would answer for them.
      if (info.modulator != isModulatorLevel(level) || kProbeRegistry.findType(info.modulator, info.type)) continue;
      EXPECT_EQ(build(factory, level, slotFor(level), info.type, shared), nullptr) << info.name;
    }
  }
}

TEST(DeviceFactory, EachLevelOfAChannelCreatesOnlyTheTypesItsDeclarationsAllow) {
  testing::ChannelPtr channel = testing::makeChannel();
  // Each type from -1 to 18 is sent as both a voice-audio and a channel-audio create command.
  for (int type = -1; type <= 18; ++type) {
    const DeviceInfo* audio = builtinDevices().findType(false, type);
    const DeviceInfo* modulator = builtinDevices().findType(true, type);
    // One slot per type so that nothing is replaced.
    const int slot = type + 1;
    channel->pushDevice(createCommand(kVoiceAudioScope, type, slot));
    channel->pushDevice(createCommand(kChannelAudioScope, type, slot % 29));
    channel->executeCommands();
    // Voices 0, 7 and 31 are checked, so the create command must place the device in each of those
    // voices, not only in the first.
    for (int v : {0, 7, 31}) {
      const Device* inVoice = channel->voice(v).audioDevices().at(slot);
      EXPECT_EQ(inVoice != nullptr, audio && allows(*audio, Level::VoiceAudio)) << "voice type " << type;
      if (inVoice && audio) {
        EXPECT_EQ(inVoice->slot(), slot);
        // Devices created through a channel report 44100, so the channel's sample rate reaches the
        // create setup along this path.
        EXPECT_EQ(inVoice->sampleRate(), 44100.0f);
        EXPECT_EQ(inVoice->groupCount(), audio->groupCount());
      }
    }
    const Device* inChannel = channel->audioDevices().at(slot % 29);
    EXPECT_EQ(inChannel != nullptr, audio && allows(*audio, Level::ChannelAudio)) << "channel type " << type;
    if (inChannel) {
      EXPECT_EQ(inChannel->slot(), slot % 29);
      EXPECT_EQ(inChannel->sampleRate(), 44100.0f);
    }
    // Cleared first, so that a modulator of an earlier type cannot answer.
    channel->pushReset();
    // Both commands use the modulator scope. The test expects slot 3 among the channel's own
    // modulators and slot 20 in every voice's modulators.
    channel->pushDevice(createCommand(kModulatorScope, type, 3));
    channel->pushDevice(createCommand(kModulatorScope, type, 20));
    channel->executeCommands();
    EXPECT_EQ(channel->modulators().at(3) != nullptr, modulator && allows(*modulator, Level::ChannelModulator)) << type;
    for (Voice* v : testing::voicesOf(*channel)) {
      EXPECT_EQ(v->modulators().at(20) != nullptr, modulator && allows(*modulator, Level::VoiceModulator)) << type;
    }
    if (const Device* m = channel->modulators().at(3)) {
      EXPECT_EQ(m->sampleRate(), 44100.0f);
    }
  }
}

// Each declaration builds its own class, and classes that behave differently
// by level learn their level from the setup.
template <class T>
bool isA(const Device* device) {
  return dynamic_cast<const T*>(device) != nullptr;
}

// Pairs a declaration with a check for the concrete class that the declaration is expected to
// build.
struct ClassCase {
  const DeviceInfo& info;
  bool (*isClass)(const Device*);
};

// The gain and mixer declarations both build Mixer, and the next test tells them apart by input
// count.
const ClassCase kClasses[] = {
    {kOscillatorDevice, isA<Oscillator>},
    {kFilterDevice, isA<Filter>},
    {kAmpEnvelopeDevice, isA<AmpEnvelope>},
    {kMixerDevice, isA<Mixer>},
    {kVoiceBusDevice, isA<VoiceBus>},
    {kGainDevice, isA<Mixer>},
    {kPannerDevice, isA<Panner>},
    {kStereoSplitterDevice, isA<StereoSplitter>},
    {kStereoWidthDevice, isA<StereoWidth>},
    {kCrossfaderDevice, isA<Crossfader>},
    {kStereoDelayDevice, isA<StereoDelay>},
    {kChorusDevice, isA<Chorus>},
    {kReverbDevice, isA<Reverb>},
    {kShelvingEqDevice, isA<ShelvingEq>},
    {kRingModulatorDevice, isA<RingModulator>},
    {kWaveshaperDevice, isA<Waveshaper>},
    {kSpectralOscillatorDevice, isA<SpectralOscillator>},
    {kLfoDevice, isA<Lfo>},
    {kEnvelopeModulatorDevice, isA<EnvelopeModulator>},
    {kSampleAndHoldDevice, isA<SampleAndHold>},
};

TEST(DeviceFactory, TypeNumbersMapToTheirClasses) {
  const DeviceFactory factory(builtinDevices(), testing::tables());
  for (const ClassCase& c : kClasses) {
    // The registry holds this declaration under its type number.
    const DeviceInfo* registered = builtinDevices().findType(c.info.modulator, c.info.type);
    ASSERT_NE(registered, nullptr) << c.info.name;
    EXPECT_EQ(registered->name, c.info.name);
    EXPECT_EQ(registered->create, c.info.create) << c.info.name;
    for (Level level : kLevels) {
      // Only levels that the declaration allows are built, so a null device here means the wrong
      // class, not a forbidden level.
      if (!allows(c.info, level)) continue;
      VoiceShared shared;
      Device* device = build(factory, level, slotFor(level), c.info.type, shared);
      EXPECT_TRUE(c.isClass(device)) << c.info.name << " at level " << int(level);
      destroyDevice(device);
    }
  }
}

TEST(DeviceFactory, ClassesThatDependOnTheirLevelAreBuiltForIt) {
  const DeviceFactory factory(builtinDevices(), testing::tables());
  VoiceShared shared;

  // Mixer class: four inputs as a mixer, one as the gain stage.
  Device* mixer = factory.channelAudio(1, kMixerDevice.type);
  Device* gain = factory.channelAudio(29, kGainDevice.type);
  ASSERT_TRUE(isA<Mixer>(mixer) && isA<Mixer>(gain));
  // One class, two declarations: the input count comes from whichever declaration built the
  // device.
  EXPECT_EQ(static_cast<Mixer*>(mixer)->inputCount(), 4);
  EXPECT_EQ(static_cast<Mixer*>(gain)->inputCount(), 1);

  // The filter follows the note's pitch in a voice only.
  Device* voiceFilter = factory.voiceAudio(1, kFilterDevice.type, false, shared);
  Device* channelFilter = factory.channelAudio(1, kFilterDevice.type);
  ASSERT_TRUE(isA<Filter>(voiceFilter) && isA<Filter>(channelFilter));
  EXPECT_TRUE(static_cast<Filter*>(voiceFilter)->keyTracks());
  EXPECT_TRUE(static_cast<Filter*>(voiceFilter)->hasResonancePeak());
  EXPECT_FALSE(static_cast<Filter*>(channelFilter)->keyTracks());

  // Modulators at channel level follow the song; in a voice they follow notes.
  Device* channelLfo = factory.modulator(1, kLfoDevice.type, false);
  Device* voiceLfo = factory.modulator(17, kLfoDevice.type, true);
  ASSERT_TRUE(isA<Lfo>(channelLfo) && isA<Lfo>(voiceLfo));
  EXPECT_TRUE(static_cast<Lfo*>(channelLfo)->followsSong());
  EXPECT_FALSE(static_cast<Lfo*>(voiceLfo)->followsSong());
  Device* channelHold = factory.modulator(2, kSampleAndHoldDevice.type, false);
  Device* voiceHold = factory.modulator(18, kSampleAndHoldDevice.type, true);
  ASSERT_TRUE(isA<SampleAndHold>(channelHold) && isA<SampleAndHold>(voiceHold));
  EXPECT_FALSE(static_cast<SampleAndHold*>(channelHold)->inVoice());
  EXPECT_TRUE(static_cast<SampleAndHold*>(voiceHold)->inVoice());

  // Every device built in this test is released through destroyDevice.
  for (Device* d : {mixer, gain, voiceFilter, channelFilter, channelLfo, voiceLfo, channelHold, voiceHold}) {
    destroyDevice(d);
  }
}

// The first voice's SpectralOscillator owns its wave tables and publishes them in VoiceShared
// under its slot number, 4. A later voice at the same slot finds and reads them without owning
// them.
TEST(DeviceFactory, AVoiceDeviceOfTheFirstVoiceBuildsWhatTheOtherVoicesShare) {
  const DeviceFactory factory(builtinDevices(), testing::tables());
  VoiceShared shared;
  Device* first = factory.voiceAudio(4, kSpectralOscillatorDevice.type, true, shared);
  Device* later = factory.voiceAudio(4, kSpectralOscillatorDevice.type, false, shared);
  ASSERT_TRUE(isA<SpectralOscillator>(first) && isA<SpectralOscillator>(later));
  auto& owner = static_cast<SpectralOscillator&>(*first);
  auto& reader = static_cast<SpectralOscillator&>(*later);
  EXPECT_TRUE(owner.ownsTables());
  EXPECT_FALSE(reader.ownsTables());
  // Tables are looked up by type and slot, so only devices at slot 4 see these.
  const SharedWaveTables* published = shared.find<SharedWaveTables>(4);
  ASSERT_NE(published, nullptr);
  EXPECT_EQ(owner.sharedTables(), published);
  EXPECT_EQ(reader.sharedTables(), published);
  // Another slot shares nothing with this one.
  Device* elsewhere = factory.voiceAudio(6, kSpectralOscillatorDevice.type, false, shared);
  EXPECT_EQ(static_cast<SpectralOscillator*>(elsewhere)->sharedTables(), nullptr);
  // The readers are destroyed before the first voice's device, which owns the tables they point
  // to.
  for (Device* d : {elsewhere, later, first}) destroyDevice(d);
}

// Slot 29 is the channel output. A device created there is reachable without any connect command,
// and a second create at the same slot puts a new object in its place.
TEST(DeviceFactory, ACreatedOutputDeviceIsReachableAndReplacesItsPredecessor) {
  testing::ChannelPtr channel = testing::makeChannel();
  channel->pushDevice(createCommand(kChannelAudioScope, 5, 29));
  channel->executeCommands();
  Device* first = channel->audioDevices().at(29);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isReachable());
  channel->pushDevice(createCommand(kChannelAudioScope, 3, 29));
  channel->executeCommands();
  EXPECT_NE(channel->audioDevices().at(29), first);
  EXPECT_TRUE(channel->audioDevices().at(29)->isReachable());
  // Four inputs shows that type 3 at this slot was built as the mixer form, not the one-input gain
  // form.
  EXPECT_EQ(static_cast<Mixer*>(channel->audioDevices().at(29))->inputCount(), 4);
}

}  // namespace
}  // namespace vellamorn
