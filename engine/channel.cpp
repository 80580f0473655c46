#include "engine/channel.h"

#include <cmath>

#include "core/memory.h"
#include "engine/device.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "engine/param_address.h"
#include "engine/voice.h"

namespace vellamorn {

namespace {
// Weight of each channel in the mid signal the level follower listens to.
constexpr float kMidWeight = 0.707106f;
// Per-frame smoothing of the level follower.
constexpr double kLevelSmoothing = 0.025;
}  // namespace

Channel::Channel(const DeviceRegistry& registry, const SharedTables& tables, NoiseStreams& noise)
    : audioDevices(kChannelAudioLayout.capacity),
      modulators(kChannelModulatorLayout.capacity),
      factory_(registry, tables),
      noise_(&noise) {
  queue.count = 0;
  noteStack.clear();
  for (std::int32_t i = 0; i < kVoiceCount; ++i) voices[i] = new Voice(factory_, voiceShared_, i == 0);
  audioDevices.setLayout(kChannelAudioLayout);
  currentVoice = nullptr;
  stealBuffer = new SampleBuffer();
  stealBuffer->init(2, SampleBuffer::kBlockFrames);
  stealPending = false;
  active = false;
}

void Channel::setSampleRate(float rate) {
  sampleRate = rate;
  for (Voice* v : voices) v->setSampleRate(rate);
  audioDevices.setSampleRateAll(rate);
  modulators.setSampleRateAll(rate);
}

Channel::~Channel() {
  // Devices first, while the voices' shared data still exists.
  audioDevices.freeAll();
  modulators.freeAll();
  for (Voice*& v : voices) {
    delete v;
    v = nullptr;
  }
  delete stealBuffer;
}

void Channel::finishPatch() {
  modulators.prepareAll();
  for (Voice* v : voices) v->prepare();
  audioDevices.prepareAll();
}

void Channel::executeCommands() {
  queue.executeAll([this](const Command& command) { execute(command); });
}

void Channel::execute(const Command& command) {
  switch (command.kind) {
    case CommandKind::NoteOn:
      noteOn(command.note, command.velocity);
      break;
    case CommandKind::NoteOff:
      noteOff(command.note);
      break;
    case CommandKind::AllNotesOff:
      allNotesOff();
      break;
    case CommandKind::SetParam:
      setParam(command.address, command.value);
      break;
    case CommandKind::DeviceOp:
      deviceOp(command.device);
      break;
    case CommandKind::Route:
      route(command.route);
      break;
    case CommandKind::Reset:
      reset();
      break;
    default:
      break;  // 3, 4, 5, 7, 8 and anything outside 0-11 name no kind
  }
}

void Channel::activate() {
  active = true;
  level = 0.0f;
  silentTime = 0.0f;
}

std::int32_t Channel::allocateVoice(std::int32_t note) const {
  // A repeated note restarts its own voice; busy voices playing other notes
  // are never taken over.
  for (std::int32_t i = 0; i < kVoiceCount; ++i) {
    if (voices[i]->note == note && voices[i]->isBusy()) return i;
  }
  for (std::int32_t i = 0; i < kVoiceCount; ++i) {
    if (!voices[i]->isBusy()) return i;
  }
  return -1;
}

void Channel::restartFade(Voice& voice) {
  if (!voice.isBusy()) return;
  // The old note's next block, faded to silence, goes to the bus in this
  // block's render while the new note starts; the channel modulators are
  // rendered for it now and again in render.
  const BlockContext context = blockContext();
  modulators.renderAll(context);
  if (!stealPending) {
    stealBuffer->clear();
    stealPending = true;
  }
  voice.render(*stealBuffer, true, context);
}

void Channel::noteOn(std::int32_t note, std::int32_t velocity) {
  noteStack.push(note);
  if (voiceMode == kPolyphonic) {
    activate();
    const std::int32_t index = allocateVoice(note);
    // With every voice busy on another note the new note is not played.
    if (index < 0) return;
    Voice& v = *voices[index];
    restartFade(v);
    v.start(note, velocity, false);
    currentVoice = &v;
  } else if (voiceMode == kMonophonic) {
    if (currentVoice) {
      // Legato: the sounding voice glides on, keeping its envelopes and its
      // velocity, and an idle channel stays idle.
      currentVoice->glideTo(note, glideTime, glideCurve);
      return;
    }
    activate();
    const std::int32_t index = allocateVoice(note);
    if (index < 0) return;
    currentVoice = voices[index];
    restartFade(*currentVoice);
    currentVoice->start(note, velocity, true);
  }
}

void Channel::noteOff(std::int32_t note) {
  noteStack.remove(note);
  if (voiceMode == kPolyphonic) {
    for (Voice* v : voices) {
      if (v->note == note && v->held) v->release();
    }
    currentVoice = nullptr;
    if (!noteStack.empty()) {
      const std::int32_t top = noteStack.top();
      for (Voice* v : voices) {
        if (v->note == top && v->isBusy()) currentVoice = v;  // the highest-index one
      }
    }
    return;
  }
  if (noteStack.empty()) {
    if (currentVoice) currentVoice->release();
    currentVoice = nullptr;
  } else if (currentVoice) {
    // Releasing a note that was not the sounding one glides to the top of the
    // stack, which may be the note already sounding.
    currentVoice->glideTo(noteStack.top(), glideTime, glideCurve);
  }
}

void Channel::allNotesOff() {
  noteStack.clear();
  currentVoice = nullptr;
  for (Voice* v : voices) {
    if (v->held) v->release();
  }
}

void Channel::setParam(std::int32_t address, float value) {
  const ParamAddress a = ParamAddress::decode(address);
  const std::int32_t rest = ParamAddress::withoutScope(address);
  switch (a.scope) {
    case kVoiceAudioScope:
      for (Voice* v : voices) v->setDeviceParam(kVoiceAudioScope, rest, value);
      break;
    case kChannelAudioScope:
      audioDevices.setParamAt(rest, value);
      break;
    case kModulatorScope:
      if (a.slot > kLastChannelModulatorSlot) {
        for (Voice* v : voices) v->setDeviceParam(kModulatorScope, rest, value);
      } else {
        modulators.setParamAt(rest, value);
      }
      break;
    case kChannelSettingsScope:
      if (a.slot == 0) setChannelSetting(a.parameterIndex(), value);
      break;
    default:
      break;
  }
}

void Channel::setChannelSetting(std::int32_t parameter, float value) {
  switch (parameter) {
    case kVoiceMode:
      voiceMode = static_cast<std::int32_t>(value);
      if (voiceMode == kMonophonic) {
        // Only the current voice plays on; the others let go of their notes.
        for (Voice* v : voices) {
          if (v != currentVoice && v->held) {
            v->release();
            noteStack.remove(v->note);
          }
        }
      }
      break;
    case kGlideTime:
      glideTime = value;
      break;
    case kGlideCurve:
      glideCurve = value;
      break;
    default:
      break;
  }
}

void Channel::deviceOp(const DeviceCommand& command) {
  switch (command.scope) {
    case kVoiceAudioScope:
      for (Voice* v : voices) v->applyDeviceCommand(command, nullptr);
      break;
    case kChannelAudioScope:
      if (command.op == DeviceCommand::OpCreate) {
        if (Device* device = factory_.channelAudio(command.slot, command.type)) {
          audioDevices.place(command.slot, device);
          device->setSampleRate(sampleRate);
          audioDevices.refreshReachability();
        }
      } else {
        audioDevices.connect(command);
      }
      break;
    case kModulatorScope:
      if (command.op == DeviceCommand::OpConnect) {
        if (command.slot > kLastChannelModulatorSlot) {
          for (Voice* v : voices) v->applyDeviceCommand(command, nullptr);
        } else if (command.targetSlot > kLastChannelModulatorSlot) {
          // A channel modulator feeding a voice modulator.
          for (Voice* v : voices) v->applyDeviceCommand(command, &modulators);
        } else {
          modulators.connect(command);
        }
      } else if (command.op == DeviceCommand::OpCreate) {
        if (command.slot > kLastChannelModulatorSlot) {
          for (Voice* v : voices) v->applyDeviceCommand(command, nullptr);
        } else if (Device* device = factory_.modulator(command.slot, command.type, false)) {
          modulators.place(command.slot, device);
          device->setSampleRate(sampleRate);
          modulators.refreshReachability();
        }
      }
      break;
    default:
      break;
  }
}

void Channel::route(const RouteCommand& command) {
  RouteCommand reduced = command;
  reduced.target = ParamAddress::withoutScope(command.target);
  const std::int32_t scope = command.target / ParamAddress::kScopeUnit;
  const std::int32_t sourceSlot = ParamAddress::decode(command.source).slot;
  if (scope == kVoiceAudioScope) {
    const DeviceList* sources = sourceSlot <= kLastChannelModulatorSlot ? &modulators : nullptr;
    for (Voice* v : voices) v->applyRoute(reduced, sources);
  } else if (scope == kChannelAudioScope) {
    Device* device = audioDevices.at(reduced.target / ParamAddress::kSlotUnit);
    const std::int32_t group = reduced.target % ParamAddress::kSlotUnit - 1;
    // A route to an empty slot or a missing group is not meaningful; the
    // song's patches never send one.
    if (device && group >= 0 && group < device->groupCount()) {
      applyRouteToGroup(device->group(group), reduced, modulators);
    }
  }
}

void Channel::reset() {
  audioDevices.freeAll();
  modulators.freeAll();
  for (Voice* v : voices) v->freeDevices();
  voiceShared_.clear();
}

void Channel::render(SampleBuffer& mix) {
  queue.executeAll([this](const Command& command) {
    switch (command.kind) {
      case CommandKind::DeviceOp:
      case CommandKind::Route:
      case CommandKind::Reset:
        break;
      default:
        execute(command);
        break;
    }
  });
  if (!active) return;

  const BlockContext context = blockContext();
  modulators.renderAll(context);

  SampleBuffer* bus = nullptr;
  if (Device* busDevice = audioDevices.at(kVoiceBusSlot)) {
    bus = &busDevice->output(0);
    bus->clear();
  }
  if (stealPending && bus) {
    stealBuffer->addTo(*bus);
    stealPending = false;
  }

  std::int32_t rendered = 0;
  for (Voice* v : voices) {
    if (v->isBusy() && bus) {
      v->render(*bus, false, context);
      ++rendered;
    }
  }

  audioDevices.renderAll(context);

  if (Device* outDevice = audioDevices.output()) {
    const SampleBuffer& out = outDevice->output(0);
    out.addTo(mix);
    const float* left = out.data[0];
    const float* right = out.data[1];
    for (std::int32_t j = 0; j < out.frames; ++j) {
      const float mid = std::fabs(kMidWeight * left[j] + kMidWeight * right[j]);
      level = static_cast<float>(level + static_cast<double>(mid - level) * kLevelSmoothing);
    }
  }

  if (level <= kSilenceLevel) {
    silentTime = silentTime + static_cast<float>(mix.frames) / sampleRate;
  } else {
    silentTime = 0.0f;
  }

  // Every voice carries the same graph, so voice 0's tail stands for all.
  const float tail = audioDevices.listTailTime(context) + voices[0]->audioDevices.listTailTime(context);
  if (rendered == 0 && silentTime > tail) active = false;
}

}  // namespace vellamorn
