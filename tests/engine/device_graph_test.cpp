#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/device_list.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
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
  putDevice<TestProbe>(v.list, 9, nullptr, nullptr, 4, 0, &log, "9");
  putDevice<TestProbe>(v.list, 2, nullptr, nullptr, 4, 0, &log, "2");
  putDevice<TestProbe>(v.list, 5, nullptr, nullptr, 4, 0, &log, "5");
  v.list.renderAll();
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
  EXPECT_EQ(five.inputs[2].source, v.list.at(9));
}

TEST(DeviceGraph, APortToTheSameOrAHigherSlotIsIgnoredByEveryJudgement) {
  // Output 32 reads device 10, which reads an oscillator-like source in
  // slot 3 (never ends, long tail) only through a port to slot 20 (higher).
  VoiceList v;
  auto* later = putDevice<TestSource>(v.list, 20, nullptr, nullptr);
  later->selfEndingAnswer = false;
  later->ownTail = 7.0f;
  later->soundingAnswer = true;
  auto* mid = putDevice<TestProbe>(v.list, 10, nullptr, nullptr);
  putDevice<TestProbe>(v.list, 32, nullptr, nullptr);
  v.connect(10, 32);
  v.connect(20, 10);
  EXPECT_FALSE(later->reachable);
  EXPECT_TRUE(mid->reachable);
  EXPECT_FALSE(v.list.sounding);
  EXPECT_EQ(later->soundingQuestions, 0);
  EXPECT_TRUE(v.list.selfEnding);
  EXPECT_EQ(v.list.listTailTime(), 0.0f);

  // The same source in a lower slot is consulted by all of them.
  auto* earlier = putDevice<TestSource>(v.list, 3, nullptr, nullptr);
  earlier->selfEndingAnswer = false;
  earlier->ownTail = 7.0f;
  v.connect(3, 10);
  EXPECT_TRUE(earlier->reachable);
  EXPECT_TRUE(v.list.sounding);
  EXPECT_FALSE(v.list.selfEnding);
  EXPECT_EQ(v.list.listTailTime(), 7.0f);
}

TEST(DeviceGraph, ReachabilityFollowsUpstreamPortsFromTheOutputOnly) {
  VoiceList v;
  Device* a = putDevice<TestProbe>(v.list, 1, nullptr, nullptr);
  Device* b = putDevice<TestProbe>(v.list, 4, nullptr, nullptr);
  Device* orphan = putDevice<TestProbe>(v.list, 6, nullptr, nullptr);
  Device* c = putDevice<TestProbe>(v.list, 12, nullptr, nullptr);
  Device* out = putDevice<TestProbe>(v.list, 32, nullptr, nullptr);
  v.connect(1, 4);
  v.connect(1, 6);  // the orphan reads a reachable device but feeds nothing
  v.connect(4, 12, 2);
  v.connect(12, 32, 3);
  for (Device* d : {a, b, c, out}) EXPECT_TRUE(d->reachable);
  EXPECT_FALSE(orphan->reachable);

  // Re-wiring the output to the orphan recomputes every flag from scratch.
  v.connect(6, 32, 3);
  EXPECT_TRUE(orphan->reachable);
  EXPECT_TRUE(a->reachable);
  EXPECT_FALSE(b->reachable);
  EXPECT_FALSE(c->reachable);
}

TEST(DeviceGraph, ASharedSourceIsAskedOncePerEvaluationWhileItSounds) {
  // Source 1 feeds probes 2 and 3, which both feed the output.
  VoiceList v;
  auto* shared = putDevice<TestSource>(v.list, 1, nullptr, nullptr);
  putDevice<TestProbe>(v.list, 2, nullptr, nullptr);
  putDevice<TestProbe>(v.list, 3, nullptr, nullptr);
  putDevice<TestProbe>(v.list, 32, nullptr, nullptr);
  v.connect(1, 2);
  v.connect(1, 3);
  v.connect(2, 32, 0);
  v.connect(3, 32, 1);

  shared->soundingQuestions = 0;
  v.list.updateSounding();
  EXPECT_TRUE(v.list.sounding);
  EXPECT_EQ(shared->soundingQuestions, 1);  // the latch answers the second path

  // The latch is cleared before each evaluation, so the source is asked anew.
  v.list.updateSounding();
  EXPECT_EQ(shared->soundingQuestions, 2);

  // A silent answer is not latched: each path asks again.
  shared->soundingAnswer = false;
  shared->soundingQuestions = 0;
  v.list.updateSounding();
  EXPECT_FALSE(v.list.sounding);
  EXPECT_EQ(shared->soundingQuestions, 2);
}

TEST(DeviceGraph, AChainEndsByItselfWhenEveryPathMeetsAnEnvelopeFirst) {
  // Oscillator-like source -> envelope-like gate -> output: self-ending.
  VoiceList enveloped;
  putDevice<TestSource>(enveloped.list, 0, nullptr, nullptr);
  putDevice<TestGate>(enveloped.list, 1, nullptr, nullptr);
  putDevice<TestProbe>(enveloped.list, 32, nullptr, nullptr);
  enveloped.connect(0, 1);
  enveloped.connect(1, 32);
  EXPECT_TRUE(enveloped.list.selfEnding);

  // A second path that bypasses the gate makes it endless.
  enveloped.connect(0, 32, 1);
  EXPECT_FALSE(enveloped.list.selfEnding);

  // Oscillator -> plain processor (a filter, say) -> output: endless.
  VoiceList filtered;
  putDevice<TestSource>(filtered.list, 0, nullptr, nullptr);
  putDevice<TestProbe>(filtered.list, 1, nullptr, nullptr);
  putDevice<TestProbe>(filtered.list, 32, nullptr, nullptr);
  filtered.connect(0, 1);
  filtered.connect(1, 32);
  EXPECT_FALSE(filtered.list.selfEnding);

  // A device without connected inputs, and a list without an output device,
  // count as self-ending.
  VoiceList lone;
  putDevice<TestProbe>(lone.list, 32, nullptr, nullptr);
  lone.list.updateSelfEnding();
  EXPECT_TRUE(lone.list.selfEnding);
  VoiceList empty;
  empty.list.selfEnding = false;
  empty.list.updateSelfEnding();
  EXPECT_TRUE(empty.list.selfEnding);
}

TEST(DeviceGraph, TailTimeTakesTheLongestOfConvergingPathsNotTheirSum) {
  // Source (1.0 s) -> A (0.5 s) and B (0.25 s) -> output (0.125 s).
  VoiceList v;
  auto* source = putDevice<TestSource>(v.list, 1, nullptr, nullptr);
  auto* a = putDevice<TestProbe>(v.list, 2, nullptr, nullptr);
  auto* b = putDevice<TestProbe>(v.list, 3, nullptr, nullptr);
  auto* out = putDevice<TestProbe>(v.list, 32, nullptr, nullptr);
  source->ownTail = 1.0f;
  a->ownTail = 0.5f;
  b->ownTail = 0.25f;
  out->ownTail = 0.125f;
  v.connect(1, 2);
  v.connect(1, 3);
  v.connect(2, 32, 0);
  v.connect(3, 32, 1);
  EXPECT_EQ(v.list.listTailTime(), 1.625f);

  // A change of a device's own tail counts at the next question.
  b->ownTail = 2.0f;
  EXPECT_EQ(v.list.listTailTime(), 3.125f);

  // Without inputs the tail is the device's own; without output it is 0.
  VoiceList lone;
  putDevice<TestProbe>(lone.list, 32, nullptr, nullptr)->ownTail = 0.75f;
  EXPECT_EQ(lone.list.listTailTime(), 0.75f);
  VoiceList empty;
  EXPECT_EQ(empty.list.listTailTime(), 0.0f);
}

TEST(DeviceGraph, ConnectCarriesOutOnlyTheConnectOperation) {
  for (int op : {DeviceCommand::OpCreate, 0, 1, 7, 9, -8}) {
    VoiceList v;
    putDevice<TestSource>(v.list, 0, nullptr, nullptr);
    Device* out = putDevice<TestProbe>(v.list, 32, nullptr, nullptr);
    // Stale flags that a refresh would change.
    v.list.sounding = true;
    v.list.selfEnding = false;
    out->reachable = false;
    DeviceCommand command = connectCommand(0, 0, 0, 32, 0);
    command.op = op;
    v.list.connect(command);
    EXPECT_EQ(out->inputs[0].source, nullptr) << op;
    EXPECT_EQ(out->inputs[0].outputIndex, -1) << op;
    EXPECT_TRUE(v.list.sounding) << op;
    EXPECT_FALSE(v.list.selfEnding) << op;
    EXPECT_FALSE(out->reachable) << op;
  }
}

TEST(DeviceGraph, ConnectCanTakeItsSourceFromAnotherList) {
  DeviceList channelModulators(kChannelModulatorLayout.capacity);
  DeviceList voiceModulators(kVoiceModulatorLayout.capacity);
  Device* lfo = putDevice<TestProbe>(channelModulators, 3, nullptr, nullptr);
  Device* target = putDevice<TestProbe>(voiceModulators, 20, nullptr, nullptr);
  voiceModulators.connect(connectCommand(2, 3, 0, 20, 1), &channelModulators);
  EXPECT_EQ(target->inputs[1].source, lfo);
  EXPECT_TRUE(target->isUpstream(1));
}

TEST(DeviceGraph, ListFlagsGateNotesSoundingAndSelfEnding) {
  std::vector<std::string> log;
  DeviceList channelAudio(kChannelAudioLayout.capacity);
  channelAudio.setLayout(kChannelAudioLayout);
  auto* source = putDevice<TestSource>(channelAudio, 0, nullptr, nullptr);
  putDevice<TestProbe>(channelAudio, 29, nullptr, nullptr, 4, 0, &log, "out");
  channelAudio.connect(connectCommand(1, 0, 0, 29, 0));
  ASSERT_TRUE(channelAudio.sounding);

  // No note forwarding at channel level: nothing is called, nothing updated.
  source->soundingAnswer = false;
  channelAudio.noteOnAll(60, 100);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(source->noteOns, 0);
  EXPECT_TRUE(channelAudio.sounding);
  // noteOffAll is not gated.
  channelAudio.noteOffAll();
  EXPECT_EQ(log, std::vector<std::string>{"out noteOff"});
  EXPECT_EQ(source->noteOffs, 1);
  // Self-ending is not tracked here.
  channelAudio.selfEnding = false;
  channelAudio.updateSelfEnding();
  EXPECT_FALSE(channelAudio.selfEnding);

  // A voice modulator list forwards notes but tracks no activity.
  DeviceList voiceModulators(kVoiceModulatorLayout.capacity);
  voiceModulators.setLayout(kVoiceModulatorLayout);
  auto* lfo = putDevice<TestSource>(voiceModulators, 16, nullptr, nullptr);
  voiceModulators.noteOnAll(60, 100);
  EXPECT_EQ(lfo->noteOns, 1);
  EXPECT_EQ(lfo->soundingQuestions, 0);
  voiceModulators.refreshReachability();
  EXPECT_FALSE(lfo->reachable);
}

TEST(DeviceGraph, ParametersPreparationAndFreeing) {
  std::vector<std::string> log;
  VoiceList v;
  auto* five = putDevice<TestProbe>(v.list, 5, nullptr, nullptr, 4, 0, &log, "5");
  putDevice<TestProbe>(v.list, 2, nullptr, nullptr, 4, 0, &log, "2");
  auto* out = putDevice<TestProbe>(v.list, 32, nullptr, nullptr, 4, 0, &log, "32");

  v.list.setParamAt(5020, 0.5f);  // slot 5, parameter 2
  EXPECT_EQ(five->lastIndex, 2);
  EXPECT_EQ(five->lastValue, 0.5f);
  v.list.setParamAt(7010, 1.0f);  // an empty slot: nothing happens
  EXPECT_EQ(v.list.deviceAt(1005010), five);  // the scope is ignored
  EXPECT_EQ(v.list.deviceAt(7000), nullptr);

  v.list.setSampleRateAll(22050.0f);
  v.list.setBlockSizeAll(128);
  EXPECT_EQ(out->sampleRate, 22050.0f);
  EXPECT_EQ(five->blockSize, 128);

  log.clear();
  v.list.prepareAll();
  EXPECT_EQ(log, (std::vector<std::string>{"2 prepare", "5 prepare", "32 prepare"}));

  v.connect(5, 32);
  v.list.selfEnding = false;  // the last answer, kept after freeing
  v.list.freeAll();
  log.clear();
  v.list.renderAll();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(v.list.sounding);
  EXPECT_FALSE(v.list.selfEnding);
  EXPECT_EQ(v.list.at(32), nullptr);
}

TEST(DeviceGraph, ABaseDeviceStartsUnconnectedWithClearedOutputsAndFreeGroups) {
  Channel* channel = testing::makeChannel();
  auto* probe = putDevice<TestProbe>(channel->voices[3]->audioDevices, 7, channel, channel->voices[3], 2, 3);
  for (const InputPort& port : probe->inputs) {
    EXPECT_EQ(port.source, nullptr);
    EXPECT_EQ(port.outputIndex, -1);
  }
  EXPECT_EQ(probe->outputs[0].channels, 2);
  EXPECT_EQ(probe->outputs[0].frames, 256);
  EXPECT_EQ(probe->outputs[1].data[0], nullptr);  // only outputCount buffers exist
  EXPECT_EQ(probe->cachedTail, -1.0f);
  EXPECT_FALSE(probe->reachable);
  ASSERT_EQ(probe->groupCount, 3);
  for (int g = 0; g < 3; ++g) {
    for (const ModSlot& s : probe->modGroups[g]->slots) {
      EXPECT_EQ(s.source, nullptr);
      EXPECT_EQ(s.address, -1);
      EXPECT_EQ(s.amount, 0.0f);
    }
  }

  // Its twin is the device in the same slot of the first voice.
  EXPECT_EQ(probe->firstVoiceTwin(), nullptr);
  auto* twin = putDevice<TestProbe>(channel->voices[0]->audioDevices, 7, channel, channel->voices[0]);
  EXPECT_EQ(probe->firstVoiceTwin(), twin);
  EXPECT_EQ(twin->firstVoiceTwin(), twin);
}

}  // namespace
}  // namespace vellamorn
