// Small devices for tests: sources with a chosen signal, sounding answer and
// tail, a gate that ends its sound when told, a modulator with a chosen number
// of control points, and a probe that records the calls it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "core/memory.h"
#include "engine/block_context.h"
#include "engine/channel.h"
#include "engine/device.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/noise_streams.h"
#include "engine/shared_tables.h"
#include "engine/voice.h"
#include "engine/voice_shared.h"
#include "song/device_catalog.h"

namespace vellamorn::testing {

// The synthesizer's read-only tables, built once for the whole test program.
inline const SharedTables& tables() {
  static const SharedTables shared;
  return shared;
}

// The noise generators the tests' blocks draw from; a test that pins noisy
// samples starts from a fresh pair with `noise() = {}`.
inline NoiseStreams& noise() {
  static NoiseStreams streams;
  return streams;
}

// A block at channel level: no pitch, tempo `beatsPerSecond`.
inline BlockContext blockContext(float beatsPerSecond = 0.0f, float beatPosition = 0.0f) {
  return BlockContext{beatsPerSecond, beatPosition, nullptr, &noise()};
}

// A block in `voice`: its pitch, the channel's tempo and position.
inline BlockContext voiceContext(const Channel& channel, const Voice& voice) {
  BlockContext context = channel.blockContext();
  context.pitch = &voice.pitch();
  return context;
}

// Declarations for the test classes below: `inputs` ports, `outputs`
// buffers and `groups` unnamed modulation groups (at most eight).
inline DeviceInfo testInfo(std::int32_t inputs, std::int32_t outputs, std::int32_t groups = 0) {
  static constexpr std::string_view kNames[8] = {};
  return DeviceInfo{"test", false, 0, true, true, inputs, outputs, {}, std::span(kNames, std::size_t(groups)), nullptr};
}

// What a device in `slot` is built from; `info` must outlive the call only.
inline DeviceSetup setupFor(const DeviceInfo& info, std::int32_t slot, bool inVoice = false, bool firstVoice = true,
                            VoiceShared* shared = nullptr) {
  static VoiceShared spare;
  return DeviceSetup{info, slot, inVoice, firstVoice, shared ? shared : &spare, &tables()};
}

// A source with no inputs. It writes `left` and `right` into every frame,
// with the sign flipping each frame when `alternate` is set (a Nyquist-rate
// tone that the voices' DC blocker passes almost unchanged). With
// `levelFromNote` a noteOn sets both levels to note / 100, so a voice's
// signal tells which note it plays.
class TestSource : public Device {
 public:
  explicit TestSource(const DeviceSetup& setup) : Device(setup) {}
  static DeviceInfo info() { return testInfo(0, 1); }

  void render(const BlockContext&) override {
    ++renders;
    for (int j = 0; j < 256; ++j) {
      const float sign = (alternate && (j & 1)) ? -1.0f : 1.0f;
      output(0).data[0][j] = sign * left;
      output(0).data[1][j] = sign * right;
    }
  }
  void noteOn(std::int32_t note, std::int32_t /*velocity*/) override {
    ++noteOns;
    if (levelFromNote) left = right = static_cast<float>(note) / 100.0f;
  }
  void noteOff() override { ++noteOffs; }
  bool isSounding(bool /*releasing*/) override {
    if (latched()) return true;
    ++soundingQuestions;
    return latch(soundingAnswer);
  }
  bool isSelfEnding() override { return selfEndingAnswer; }
  float ownTailTime(const BlockContext&) override { return ownTail; }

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
  explicit TestGate(const DeviceSetup& setup) : Device(setup) {}
  static DeviceInfo info() { return testInfo(1, 1); }

  void render(const BlockContext&) override {
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j)
        output(0).data[c][j] = (ringing && isUpstream(0)) ? inputBuffer(0).data[c][j] : 0.0f;
  }
  void noteOn(std::int32_t, std::int32_t) override { ringing = true; }
  void noteOff() override { ++noteOffs; }
  bool isSounding(bool) override {
    latch(ringing);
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
  TestModulator(const DeviceSetup& setup, int points) : Device(setup) {
    output(0).setControlStep(256.0f / static_cast<float>(points));
  }
  static DeviceInfo info() { return testInfo(0, 1); }

  void render(const BlockContext&) override { publish(); }
  // Sets the published signal at once, without a render.
  void publish() {
    for (int k = 0; k < output(0).frames; ++k) output(0).data[0][k] = values[k];
    output(0).endValue = endValue;
  }

  float values[256] = {};
  float endValue = 0.0f;
};

// A pass-through with `inputCount` inputs and `groups` modulation groups:
// it sums its upstream inputs, sounds while any of them does (asking all),
// has a chosen own tail and writes every call it receives into `log`.
class TestProbe : public Device {
 public:
  // `setup.info` gives the ports and groups: probeInfo(inputs, groups).
  TestProbe(const DeviceSetup& setup, std::vector<std::string>* callLog = nullptr, std::string probeName = "")
      : Device(setup), log(callLog), name(std::move(probeName)) {}
  static DeviceInfo info(std::int32_t inputPorts = 4, std::int32_t groups = 0) {
    return testInfo(inputPorts, 1, groups);
  }

  void render(const BlockContext&) override {
    record("render");
    output(0).clear();
    for (std::int32_t i = 0; i < inputCount(); ++i) {
      if (isUpstream(i)) inputBuffer(i).addTo(output(0));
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
  void foreseeParam(std::int32_t index, float value) override {
    record("foresee " + std::to_string(index) + " " + std::to_string(value));
  }
  void prepare() override { record("prepare"); }
  bool isSounding(bool releasing) override {
    if (latched()) return true;
    bool any = false;
    for (std::int32_t i = 0; i < kMaxPorts; ++i) {
      if (isUpstream(i) && input(i).source->isSounding(releasing)) any = true;
    }
    return latch(any);
  }
  float ownTailTime(const BlockContext&) override { return ownTail; }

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

// A device of class T in `slot` of `list`, built from `info` at voice level
// (`inVoice`) or channel level, with the sample rate every device gets on
// creation; the list owns it. Extra arguments follow the setup.
template <class T, class... Args>
T* putDevice(DeviceList& list, std::int32_t slot, const DeviceInfo& info, bool inVoice, Args&&... args) {
  T* device = new T(setupFor(info, slot, inVoice), std::forward<Args>(args)...);
  list.place(slot, device);
  device->setSampleRate(44100.0f);
  return device;
}

struct ChannelDeleter {
  void operator()(Channel* channel) const { delete channel; }
};
using ChannelPtr = std::unique_ptr<Channel, ChannelDeleter>;

// A channel as the host sets it up: the built-in device types, 44100 Hz.
inline ChannelPtr makeChannel() {
  ChannelPtr channel(new Channel(builtinDevices(), tables(), noise()));
  channel->setSampleRate(44100.0f);
  return channel;
}

// The channel's voices in order, for range loops.
inline std::vector<Voice*> voicesOf(Channel& channel) {
  std::vector<Voice*> voices;
  for (std::int32_t i = 0; i < Channel::kVoiceCount; ++i) voices.push_back(&channel.voice(i));
  return voices;
}
inline std::vector<const Voice*> voicesOf(const Channel& channel) {
  std::vector<const Voice*> voices;
  for (std::int32_t i = 0; i < Channel::kVoiceCount; ++i) voices.push_back(&channel.voice(i));
  return voices;
}

// Puts a T into `slot` of every voice's audio list (what a voice-level
// create does for a real class); returns the instances by voice.
template <class T, class... Args>
std::vector<T*> putInEveryVoice(Channel& channel, std::int32_t slot, const DeviceInfo& info, Args... args) {
  std::vector<T*> devices;
  for (std::int32_t i = 0; i < Channel::kVoiceCount; ++i) {
    DeviceList& list = channel.voice(i).audioDevices();
    devices.push_back(putDevice<T>(list, slot, info, true, args...));
    list.refreshReachability();
  }
  return devices;
}

}  // namespace vellamorn::testing
