// Small devices for tests: sources with a chosen signal, sounding answer and
// tail, a gate that ends its sound when told, a modulator with a chosen number
// of control points, and a probe that records the calls it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "engine/device.h"
#include "engine/device_list.h"
#include "core/memory.h"
#include "engine/mod_group.h"
#include "engine/voice.h"

namespace vellamorn::testing {

// A source with no inputs. It writes `left` and `right` into every frame,
// with the sign flipping each frame when `alternate` is set (a Nyquist-rate
// tone that the voices' DC blocker passes almost unchanged). With
// `levelFromNote` a noteOn sets both levels to note / 100, so a voice's
// signal tells which note it plays.
class TestSource : public Device {
 public:
  TestSource(Channel* channel, Voice* voice, std::int32_t slot)
      : Device(channel, voice, slot, 0, 0, 0, 1, 0) {}

  void render() override {
    ++renders;
    for (int j = 0; j < 256; ++j) {
      const float sign = (alternate && (j & 1)) ? -1.0f : 1.0f;
      outputs[0].data[0][j] = sign * left;
      outputs[0].data[1][j] = sign * right;
    }
  }
  void noteOn(std::int32_t note, std::int32_t /*velocity*/) override {
    ++noteOns;
    if (levelFromNote) left = right = static_cast<float>(note) / 100.0f;
  }
  void noteOff() override { ++noteOffs; }
  bool isSounding(bool /*releasing*/) override {
    if (soundingLatch) return true;
    ++soundingQuestions;
    if (soundingAnswer) soundingLatch = true;
    return soundingAnswer;
  }
  bool isSelfEnding() override { return selfEndingAnswer; }
  float ownTailTime() override { return ownTail; }

  float left = 0.0f;
  float right = 0.0f;
  bool alternate = false;
  bool levelFromNote = false;
  bool soundingAnswer = true;
  bool selfEndingAnswer = false;  // like an oscillator: never ends by itself
  float ownTail = 0.0f;
  int renders = 0;
  int noteOns = 0;
  int noteOffs = 0;
  int soundingQuestions = 0;
};

// Like an amplitude envelope: passes its input while `ringing`, which noteOn
// sets and the test clears; its chain ends by itself.
class TestGate : public Device {
 public:
  TestGate(Channel* channel, Voice* voice, std::int32_t slot) : Device(channel, voice, slot, 0, 0, 1, 1, 0) {}

  void render() override {
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j)
        outputs[0].data[c][j] = (ringing && isUpstream(0)) ? inputBuffer(0).data[c][j] : 0.0f;
  }
  void noteOn(std::int32_t, std::int32_t) override { ringing = true; }
  void noteOff() override { ++noteOffs; }
  bool isSounding(bool) override {
    if (ringing) soundingLatch = true;
    return ringing;
  }
  bool isSelfEnding() override { return true; }

  bool ringing = false;
  int noteOffs = 0;
};

// Publishes a control signal with `points` points per block (256 / points
// frames apart): point k is `values[k]`, the block ends at `endValue`.
class TestModulator : public Device {
 public:
  TestModulator(Channel* channel, Voice* voice, std::int32_t slot, int points)
      : Device(channel, voice, slot, 2, 0, 0, 1, 0) {
    outputs[0].setControlStep(256.0f / static_cast<float>(points));
  }

  void render() override {
    for (int k = 0; k < outputs[0].frames; ++k) outputs[0].data[0][k] = values[k];
    outputs[0].endValue = endValue;
  }
  // Sets the published signal at once, without a render.
  void publish() { render(); }

  float values[256] = {};
  float endValue = 0.0f;
};

// A pass-through with `inputCount` inputs and `groups` modulation groups:
// it sums its upstream inputs, sounds while any of them does (asking all),
// has a chosen own tail and writes every call it receives into `log`.
class TestProbe : public Device {
 public:
  TestProbe(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t inputPorts = 4, std::int32_t groups = 0,
            std::vector<std::string>* callLog = nullptr, std::string probeName = "")
      : Device(channel, voice, slot, 0, 0, inputPorts, 1, groups), log(callLog), name(std::move(probeName)) {}

  void render() override {
    record("render");
    outputs[0].clear();
    for (std::int32_t i = 0; i < inputCount; ++i) {
      if (isUpstream(i)) inputBuffer(i).addTo(outputs[0]);
    }
  }
  void setParam(std::int32_t index, float value) override {
    record("setParam " + std::to_string(index) + " " + std::to_string(value));
    lastIndex = index;
    lastValue = value;
  }
  void noteOn(std::int32_t note, std::int32_t velocity) override {
    record("noteOn " + std::to_string(note) + " " + std::to_string(velocity));
  }
  void noteOff() override { record("noteOff"); }
  void prepare() override { record("prepare"); }
  bool isSounding(bool releasing) override {
    if (soundingLatch) return true;
    bool any = false;
    for (std::int32_t i = 0; i < kMaxPorts; ++i) {
      if (isUpstream(i) && inputs[i].source->isSounding(releasing)) any = true;
    }
    if (any) soundingLatch = true;
    return soundingLatch;
  }
  float ownTailTime() override { return ownTail; }

  void record(const std::string& call) {
    if (log) log->push_back(name.empty() ? call : name + " " + call);
  }

  std::vector<std::string>* log;
  std::string name;
  float ownTail = 0.0f;
  std::int32_t lastIndex = 0;
  float lastValue = 0.0f;
};

inline DeviceCommand createCommand(std::int32_t scope, std::int32_t type, std::int32_t slot) {
  DeviceCommand c{};
  c.scope = scope;
  c.op = DeviceCommand::OpCreate;
  c.type = type;
  c.slot = slot;
  return c;
}

inline DeviceCommand connectCommand(std::int32_t scope, std::int32_t sourceSlot, std::int32_t sourceOutput,
                                    std::int32_t targetSlot, std::int32_t targetInput) {
  DeviceCommand c{};
  c.scope = scope;
  c.op = DeviceCommand::OpConnect;
  c.slot = sourceSlot;
  c.sourceOutput = sourceOutput;
  c.targetSlot = targetSlot;
  c.targetInput = targetInput;
  return c;
}

inline RouteCommand addRoute(std::int32_t target, std::int32_t source, float amount) {
  RouteCommand r{};
  r.op = RouteCommand::Add;
  r.target = target;
  r.source = source;
  r.amount = amount;
  return r;
}

// A device of class T in `slot` of `list`, with the rates every device gets
// on creation.
template <class T, class... Args>
T* putDevice(DeviceList& list, std::int32_t slot, Channel* channel, Voice* voice, Args&&... args) {
  T* device = createZeroed<T>(channel, voice, slot, std::forward<Args>(args)...);
  list.place(slot, device);
  device->setSampleRate(44100.0f);
  device->setBlockSize(256);
  return device;
}

// A channel as the host sets it up: 44100 Hz, 256-frame blocks.
inline Channel* makeChannel() {
  Channel* channel = createZeroed<Channel>();
  channel->setSampleRate(44100.0f);
  channel->setBlockSize(256);
  return channel;
}

// Puts a T into `slot` of every voice's audio list (what a voice-level
// create does for a real class); returns the instances by voice.
template <class T, class... Args>
std::vector<T*> putInEveryVoice(Channel& channel, std::int32_t slot, Args... args) {
  std::vector<T*> devices;
  for (Voice* v : channel.voices) {
    devices.push_back(putDevice<T>(v->audioDevices, slot, &channel, v, args...));
    v->audioDevices.refreshReachability();
  }
  return devices;
}

}  // namespace vellamorn::testing
