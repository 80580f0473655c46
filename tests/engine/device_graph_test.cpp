#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/device_list.h"
#include "engine/param_address.h"
#include "engine/voice_shared.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
using testing::createCommand;
using testing::putDevice;
using testing::TestGate;
using testing::TestProbe;
using testing::TestSource;

// A voice-style audio list, the one configuration that tracks everything.
struct VoiceList {
  DeviceList list{kVoiceAudioLayout.capacity};
  VoiceList() { list.setLayout(kVoiceAudioLayout); }
  void connect(int from, int to, int input = 0, int output = 0) {
    list.connect(connectCommand(0, from, output, to, input));
  }
};

TEST(DeviceGraph, ListsRenderInSlotOrderAndReadOnlyLowerSlots) {
  std::vector<std::string> log;
  VoiceList v;
  putDevice<TestProbe>(v.list, 9, TestProbe::info(), true, &log, "9");
  putDevice<TestProbe>(v.list, 2, TestProbe::info(), true, &log, "2");
  putDevice<TestProbe>(v.list, 5, TestProbe::info(), true, &log, "5");
  v.list.renderAll(testing::blockContext());
  EXPECT_EQ(log, (std::vector<std::string>{"2 render", "5 render", "9 render"}));

  // Device 5 with a port to a lower, the same and a higher slot and one
  // left open: only the lower one counts.
  v.connect(2, 5, 0);
  v.connect(5, 5, 1);
  v.connect(9, 5, 2);
  Device& five = *v.list.at(5);
  EXPECT_TRUE(five.isUpstream(0));
  EXPECT_FALSE(five.isUpstream(1));
  EXPECT_FALSE(five.isUpstream(2));
  EXPECT_FALSE(five.isUpstream(3));
  // The stored connection is kept even though it is ignored.
  EXPECT_EQ(five.input(2).source, v.list.at(9));
}

TEST(DeviceGraph, APortToTheSameOrAHigherSlotIsIgnoredByEveryJudgement) {
  // Output 32 reads device 10, which reads an oscillator-like source in
  // slot 3 (never ends, long tail) only through a port to slot 20 (higher).
  VoiceList v;
  auto* later = putDevice<TestSource>(v.list, 20, TestSource::info(), true);
  later->selfEndingAnswer = false;
  later->ownTail = 7.0f;
  later->soundingAnswer = true;
  auto* mid = putDevice<TestProbe>(v.list, 10, TestProbe::info(), true);
  putDevice<TestProbe>(v.list, 32, TestProbe::info(), true);
  v.connect(10, 32);
  v.connect(20, 10);
  EXPECT_FALSE(later->isReachable());
  EXPECT_TRUE(mid->isReachable());
  EXPECT_FALSE(v.list.isSounding());
  EXPECT_EQ(later->soundingQuestions, 0);
  EXPECT_TRUE(v.list.isSelfEnding());
  EXPECT_EQ(v.list.listTailTime(testing::blockContext()), 0.0f);

  // The same source in a lower slot is consulted by all of them.
  auto* earlier = putDevice<TestSource>(v.list, 3, TestSource::info(), true);
  earlier->selfEndingAnswer = false;
  earlier->ownTail = 7.0f;
  v.connect(3, 10);
  EXPECT_TRUE(earlier->isReachable());
  EXPECT_TRUE(v.list.isSounding());
  EXPECT_FALSE(v.list.isSelfEnding());
  EXPECT_EQ(v.list.listTailTime(testing::blockContext()), 7.0f);
}

TEST(DeviceGraph, ReachabilityFollowsUpstreamPortsFromTheOutputOnly) {
  VoiceList v;
  Device* a = putDevice<TestProbe>(v.list, 1, TestProbe::info(), true);
  Device* b = putDevice<TestProbe>(v.list, 4, TestProbe::info(), true);
  Device* orphan = putDevice<TestProbe>(v.list, 6, TestProbe::info(), true);
  Device* c = putDevice<TestProbe>(v.list, 12, TestProbe::info(), true);
  Device* out = putDevice<TestProbe>(v.list, 32, TestProbe::info(), true);
  v.connect(1, 4);
  v.connect(1, 6);  // the orphan reads a reachable device but feeds nothing
  v.connect(4, 12, 2);
  v.connect(12, 32, 3);
  for (Device* d : {a, b, c, out}) EXPECT_TRUE(d->isReachable());
  EXPECT_FALSE(orphan->isReachable());

  // Re-wiring the output to the orphan recomputes every flag from scratch.
  v.connect(6, 32, 3);
  EXPECT_TRUE(orphan->isReachable());
  EXPECT_TRUE(a->isReachable());
  EXPECT_FALSE(b->isReachable());
  EXPECT_FALSE(c->isReachable());
}

TEST(DeviceGraph, ASharedSourceIsAskedOncePerEvaluationWhileItSounds) {
  // Source 1 feeds probes 2 and 3, which both feed the output.
  VoiceList v;
  auto* shared = putDevice<TestSource>(v.list, 1, TestSource::info(), true);
  putDevice<TestProbe>(v.list, 2, TestProbe::info(), true);
  putDevice<TestProbe>(v.list, 3, TestProbe::info(), true);
  putDevice<TestProbe>(v.list, 32, TestProbe::info(), true);
  v.connect(1, 2);
  v.connect(1, 3);
  v.connect(2, 32, 0);
  v.connect(3, 32, 1);

  shared->soundingQuestions = 0;
  v.list.updateSounding();
  EXPECT_TRUE(v.list.isSounding());
  EXPECT_EQ(shared->soundingQuestions, 1);  // the latch answers the second path

  // The latch is cleared before each evaluation, so the source is asked anew.
  v.list.updateSounding();
  EXPECT_EQ(shared->soundingQuestions, 2);

  // A silent answer is not latched: each path asks again.
  shared->soundingAnswer = false;
  shared->soundingQuestions = 0;
  v.list.updateSounding();
  EXPECT_FALSE(v.list.isSounding());
  EXPECT_EQ(shared->soundingQuestions, 2);
}

TEST(DeviceGraph, AChainEndsByItselfWhenEveryPathMeetsAnEnvelopeFirst) {
  // Oscillator-like source -> envelope-like gate -> output: self-ending.
  VoiceList enveloped;
  putDevice<TestSource>(enveloped.list, 0, TestSource::info(), true);
  putDevice<TestGate>(enveloped.list, 1, TestGate::info(), true);
  putDevice<TestProbe>(enveloped.list, 32, TestProbe::info(), true);
  enveloped.connect(0, 1);
  enveloped.connect(1, 32);
  EXPECT_TRUE(enveloped.list.isSelfEnding());

  // A second path that bypasses the gate makes it endless.
  enveloped.connect(0, 32, 1);
  EXPECT_FALSE(enveloped.list.isSelfEnding());

  // Oscillator -> plain processor (a filter, say) -> output: endless.
  VoiceList filtered;
  putDevice<TestSource>(filtered.list, 0, TestSource::info(), true);
  putDevice<TestProbe>(filtered.list, 1, TestProbe::info(), true);
  putDevice<TestProbe>(filtered.list, 32, TestProbe::info(), true);
  filtered.connect(0, 1);
  filtered.connect(1, 32);
  EXPECT_FALSE(filtered.list.isSelfEnding());

  // A device without connected inputs, and a list without an output device,
  // count as self-ending.
  VoiceList lone;
  putDevice<TestProbe>(lone.list, 32, TestProbe::info(), true);
  lone.list.updateSelfEnding();
  EXPECT_TRUE(lone.list.isSelfEnding());
  // An endless chain, then emptied: the list keeps its last answer until it
  // is asked again.
  VoiceList empty;
  putDevice<TestSource>(empty.list, 0, TestSource::info(), true);
  putDevice<TestProbe>(empty.list, 32, TestProbe::info(), true);
  empty.connect(0, 32);
  empty.list.freeAll();
  ASSERT_FALSE(empty.list.isSelfEnding());
  empty.list.updateSelfEnding();
  EXPECT_TRUE(empty.list.isSelfEnding());
}

TEST(DeviceGraph, TailTimeTakesTheLongestOfConvergingPathsNotTheirSum) {
  // Source (1.0 s) -> A (0.5 s) and B (0.25 s) -> output (0.125 s).
  VoiceList v;
  auto* source = putDevice<TestSource>(v.list, 1, TestSource::info(), true);
  auto* a = putDevice<TestProbe>(v.list, 2, TestProbe::info(), true);
  auto* b = putDevice<TestProbe>(v.list, 3, TestProbe::info(), true);
  auto* out = putDevice<TestProbe>(v.list, 32, TestProbe::info(), true);
  source->ownTail = 1.0f;
  a->ownTail = 0.5f;
  b->ownTail = 0.25f;
  out->ownTail = 0.125f;
  v.connect(1, 2);
  v.connect(1, 3);
  v.connect(2, 32, 0);
  v.connect(3, 32, 1);
  EXPECT_EQ(v.list.listTailTime(testing::blockContext()), 1.625f);

  // A change of a device's own tail counts at the next question.
  b->ownTail = 2.0f;
  EXPECT_EQ(v.list.listTailTime(testing::blockContext()), 3.125f);

  // Without inputs the tail is the device's own; without output it is 0.
  VoiceList lone;
  putDevice<TestProbe>(lone.list, 32, TestProbe::info(), true)->ownTail = 0.75f;
  EXPECT_EQ(lone.list.listTailTime(testing::blockContext()), 0.75f);
  VoiceList empty;
  EXPECT_EQ(empty.list.listTailTime(testing::blockContext()), 0.0f);
}

TEST(DeviceGraph, ConnectCarriesOutOnlyTheConnectOperation) {
  for (int op : {DeviceCommand::OpCreate, 0, 1, 7, 9, -8}) {
    VoiceList v;
    auto* source = putDevice<TestSource>(v.list, 0, TestSource::info(), true);
    Device* out = putDevice<TestProbe>(v.list, 32, TestProbe::info(), true);
    v.connect(0, 32);
    ASSERT_TRUE(v.list.isSounding());
    ASSERT_FALSE(v.list.isSelfEnding());
    // Stale flags that a refresh would change.
    source->soundingAnswer = false;
    source->selfEndingAnswer = true;
    out->clearReachable();
    DeviceCommand command = connectCommand(0, 0, 0, 32, 1);
    command.op = op;
    v.list.connect(command);
    EXPECT_EQ(out->input(1).source, nullptr) << op;
    EXPECT_EQ(out->input(1).outputIndex, -1) << op;
    EXPECT_TRUE(v.list.isSounding()) << op;
    EXPECT_FALSE(v.list.isSelfEnding()) << op;
    EXPECT_FALSE(out->isReachable()) << op;
    // The connect operation itself refreshes all three.
    command.op = DeviceCommand::OpConnect;
    v.list.connect(command);
    EXPECT_EQ(out->input(1).source, source) << op;
    EXPECT_FALSE(v.list.isSounding()) << op;
    EXPECT_TRUE(v.list.isSelfEnding()) << op;
    EXPECT_TRUE(out->isReachable()) << op;
  }
}

TEST(DeviceGraph, ConnectCanTakeItsSourceFromAnotherList) {
  DeviceList channelModulators(kChannelModulatorLayout.capacity);
  DeviceList voiceModulators(kVoiceModulatorLayout.capacity);
  Device* lfo = putDevice<TestProbe>(channelModulators, 3, TestProbe::info(), false);
  Device* target = putDevice<TestProbe>(voiceModulators, 20, TestProbe::info(), true);
  voiceModulators.connect(connectCommand(2, 3, 0, 20, 1), &channelModulators);
  EXPECT_EQ(target->input(1).source, lfo);
  EXPECT_TRUE(target->isUpstream(1));
}

TEST(DeviceGraph, ListFlagsGateNotesSoundingAndSelfEnding) {
  std::vector<std::string> log;
  DeviceList channelAudio(kChannelAudioLayout.capacity);
  channelAudio.setLayout(kChannelAudioLayout);
  auto* source = putDevice<TestSource>(channelAudio, 0, TestSource::info(), false);
  putDevice<TestProbe>(channelAudio, 29, TestProbe::info(), false, &log, "out");
  channelAudio.connect(connectCommand(1, 0, 0, 29, 0));
  ASSERT_TRUE(channelAudio.isSounding());

  // No note forwarding at channel level: nothing is called, nothing updated.
  source->soundingAnswer = false;
  channelAudio.noteOnAll(60, 100);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(source->noteOns, 0);
  EXPECT_TRUE(channelAudio.isSounding());
  // noteOffAll is not gated.
  channelAudio.noteOffAll();
  EXPECT_EQ(log, std::vector<std::string>{"out noteOff"});
  EXPECT_EQ(source->noteOffs, 1);
  // Self-ending is not tracked here: the chain never ends (the source is
  // endless), yet the list keeps the answer it started with.
  ASSERT_FALSE(source->selfEndingAnswer);
  channelAudio.updateSelfEnding();
  EXPECT_TRUE(channelAudio.isSelfEnding());

  // A voice modulator list forwards notes but tracks no activity.
  DeviceList voiceModulators(kVoiceModulatorLayout.capacity);
  voiceModulators.setLayout(kVoiceModulatorLayout);
  auto* lfo = putDevice<TestSource>(voiceModulators, 16, TestSource::info(), true);
  voiceModulators.noteOnAll(60, 100);
  EXPECT_EQ(lfo->noteOns, 1);
  EXPECT_EQ(lfo->soundingQuestions, 0);
  voiceModulators.refreshReachability();
  EXPECT_FALSE(lfo->isReachable());
}

TEST(DeviceGraph, ParametersPreparationAndFreeing) {
  std::vector<std::string> log;
  VoiceList v;
  auto* five = putDevice<TestProbe>(v.list, 5, TestProbe::info(), true, &log, "5");
  putDevice<TestProbe>(v.list, 2, TestProbe::info(), true, &log, "2");
  auto* out = putDevice<TestProbe>(v.list, 32, TestProbe::info(), true, &log, "32");

  v.list.setParamAt(5020, 0.5f);  // slot 5, parameter 2
  EXPECT_EQ(five->lastIndex, 2);
  EXPECT_EQ(five->lastValue, 0.5f);
  v.list.setParamAt(7010, 1.0f);  // an empty slot: nothing happens
  EXPECT_EQ(v.list.deviceAt(1005010), five);  // the scope is ignored
  EXPECT_EQ(v.list.deviceAt(7000), nullptr);

  v.list.setSampleRateAll(22050.0f);
  EXPECT_EQ(out->sampleRate(), 22050.0f);
  EXPECT_EQ(five->sampleRate(), 22050.0f);

  log.clear();
  v.list.prepareAll();
  EXPECT_EQ(log, (std::vector<std::string>{"2 prepare", "5 prepare", "32 prepare"}));

  // An endless source feeding the chain: the last answer, kept after freeing.
  putDevice<TestSource>(v.list, 1, TestSource::info(), true);
  v.connect(1, 5);
  v.connect(5, 32);
  ASSERT_FALSE(v.list.isSelfEnding());
  v.list.freeAll();
  log.clear();
  v.list.renderAll(testing::blockContext());
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(v.list.isSounding());
  EXPECT_FALSE(v.list.isSelfEnding());
  EXPECT_EQ(v.list.at(32), nullptr);
}

TEST(DeviceGraph, ABaseDeviceStartsUnconnectedWithClearedOutputsAndFreeGroups) {
  testing::ChannelPtr channel = testing::makeChannel();
  auto* probe = putDevice<TestProbe>(channel->voice(3).audioDevices(), 7, TestProbe::info(2, 3), true);
  // Its ports, outputs and groups are the ones its declaration gives.
  EXPECT_EQ(probe->slot(), 7);
  EXPECT_EQ(probe->inputCount(), 2);
  EXPECT_EQ(probe->outputCount(), 1);
  for (std::int32_t i = 0; i < Device::kMaxPorts; ++i) {
    EXPECT_EQ(probe->input(i).source, nullptr) << i;
    EXPECT_EQ(probe->input(i).outputIndex, -1) << i;
  }
  EXPECT_EQ(probe->output(0).channels, 2);
  EXPECT_EQ(probe->output(0).frames, 256);
  EXPECT_EQ(probe->output(1).data[0], nullptr);  // only outputCount buffers exist
  // No tail is cached yet: the first question works out its own tail, which
  // then holds until the cache is cleared.
  probe->ownTail = 0.5f;
  EXPECT_EQ(probe->tailTime(testing::blockContext()), 0.5f);
  probe->ownTail = 2.0f;
  EXPECT_EQ(probe->tailTime(testing::blockContext()), 0.5f);
  probe->clearTailCache();
  EXPECT_EQ(probe->tailTime(testing::blockContext()), 2.0f);
  EXPECT_FALSE(probe->isReachable());
  ASSERT_EQ(probe->groupCount(), 3);
  for (int g = 0; g < 3; ++g) {
    for (const ModSlot& s : probe->group(g).slots) {
      EXPECT_EQ(s.source, nullptr);
      EXPECT_EQ(s.address, -1);
      EXPECT_EQ(s.amount, 0.0f);
    }
  }
}

// What the devices in one slot of every voice share; it counts its own
// destruction in `destroyed`.
struct SharedBlock {
  ~SharedBlock() {
    if (destroyed) ++*destroyed;
  }
  std::int32_t builtBySlot = -1;
  int* destroyed = nullptr;
};

// Shares like a spectral oscillator: the instance in the first voice builds
// the block of its slot, every other voice's instance looks it up.
class SharingDevice : public Device {
 public:
  explicit SharingDevice(const DeviceSetup& setup) : Device(setup), builder(setup.firstVoice) {
    if (setup.firstVoice) {
      block = &setup.voiceShared->create<SharedBlock>(setup.slot);
      block->builtBySlot = setup.slot;
    } else {
      block = setup.voiceShared->find<SharedBlock>(setup.slot);
    }
  }
  bool builder;
  SharedBlock* block = nullptr;
};

// A registry of one type, audio type 0 at voice level only, whose devices
// share.
constexpr DeviceInfo kSharingDevices[] = {
    {"sharing", false, 0, true, false, 0, 1, {}, {}, &createDevice<SharingDevice>}};
constexpr DeviceRegistry kSharingRegistry{kSharingDevices};

TEST(VoiceShared, TheFirstVoicesDeviceBuildsWhatTheSameSlotOfEveryVoiceFinds) {
  int destroyed = 0;  // outlives the channel, which destroys the blocks
  testing::ChannelPtr channel(new Channel(kSharingRegistry, testing::tables(), testing::noise()));
  channel->pushDevice(createCommand(kVoiceAudioScope, 0, 4));
  channel->pushDevice(createCommand(kVoiceAudioScope, 0, 9));
  channel->executeCommands();

  auto device = [&](int voice, int slot) {
    return dynamic_cast<SharingDevice*>(channel->voice(voice).audioDevices().at(slot));
  };
  for (int slot : {4, 9}) {
    ASSERT_NE(device(0, slot), nullptr) << slot;
    SharedBlock* block = device(0, slot)->block;
    ASSERT_NE(block, nullptr) << slot;
    EXPECT_EQ(block->builtBySlot, slot);
    block->destroyed = &destroyed;
    EXPECT_TRUE(device(0, slot)->builder);
    for (int v = 1; v < Channel::kVoiceCount; ++v) {
      ASSERT_NE(device(v, slot), nullptr) << v;
      EXPECT_FALSE(device(v, slot)->builder) << v;
      EXPECT_EQ(device(v, slot)->block, block) << v;
    }
  }
  EXPECT_NE(device(0, 4)->block, device(0, 9)->block);

  // A reset frees the shared data with the devices; a new patch builds anew.
  channel->pushReset();
  channel->executeCommands();
  EXPECT_EQ(destroyed, 2);
  channel->pushDevice(createCommand(kVoiceAudioScope, 0, 4));
  channel->executeCommands();
  ASSERT_NE(device(0, 4), nullptr);
  ASSERT_NE(device(31, 4), nullptr);
  EXPECT_EQ(device(31, 4)->block, device(0, 4)->block);
  EXPECT_EQ(device(31, 4)->block->builtBySlot, 4);
}

TEST(VoiceShared, ASlotFindsOnlyWhatWasBuiltInItAndOfItsOwnType) {
  VoiceShared shared;
  // Nothing built yet: a later voice's device finds nothing.
  const DeviceInfo info = TestProbe::info();
  SharingDevice* lonely = new SharingDevice(testing::setupFor(info, 5, true, false, &shared));
  EXPECT_EQ(lonely->block, nullptr);
  destroyDevice(lonely);

  int destroyed = 0;
  SharedBlock& block = shared.create<SharedBlock>(5);
  block.destroyed = &destroyed;
  EXPECT_EQ(shared.find<SharedBlock>(5), &block);
  EXPECT_EQ(shared.find<SharedBlock>(6), nullptr);
  EXPECT_EQ(shared.find<int>(5), nullptr);  // another type in the same slot
  EXPECT_EQ(shared.find<SharedBlock>(-1), nullptr);
  EXPECT_EQ(shared.find<SharedBlock>(VoiceShared::kSlots), nullptr);

  // Building again in the slot replaces, and destroys, the old data.
  SharedBlock& again = shared.create<SharedBlock>(5);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(shared.find<SharedBlock>(5), &again);
  again.destroyed = &destroyed;
  shared.clear();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(shared.find<SharedBlock>(5), nullptr);
}

}  // namespace
}  // namespace vellamorn
