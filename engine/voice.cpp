#include "engine/voice.h"

#include <cmath>

#include "dsp/fast_math.h"
#include "engine/device.h"
#include "engine/device_factory.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "engine/param_address.h"

namespace vellamorn {

Voice::Voice(const DeviceFactory& factory, VoiceShared& shared, bool firstVoice)
    : isFirstVoice(firstVoice),
      audioDevices(kVoiceAudioLayout.capacity),
      modulators(kVoiceModulatorLayout.capacity),
      factory_(&factory),
      shared_(&shared) {
  pitch.init(1, SampleBuffer::kBlockFrames);
  pitch.setControlStep(256.0f);
  dcBlocker.init();
  audioDevices.setLayout(kVoiceAudioLayout);
  modulators.setLayout(kVoiceModulatorLayout);
}

void Voice::start(std::int32_t newNote, std::int32_t newVelocity, bool glide) {
  modulators.noteOnAll(newNote, newVelocity);
  audioDevices.noteOnAll(newNote, newVelocity);
  note = newNote;
  velocity = newVelocity;
  held = true;
  sounding = audioDevices.sounding;
  dcBlocker.reset();
  gliding = glide;
  glidePhase = 0.0f;
  glideTime = 1.0f;
  glideCurve = 0.5f;
  glideStart = glideValue = static_cast<float>(newNote);
}

void Voice::release() {
  if (!held) return;
  modulators.noteOffAll();
  audioDevices.noteOffAll();
  held = false;
  // The last evaluated answer: the release itself is not judged until the
  // next render.
  sounding = audioDevices.sounding;
}

void Voice::glideTo(std::int32_t newNote, float time, float curve) {
  gliding = true;
  glideTime = time;
  glideCurve = curve;
  note = newNote;
  glideStart = glideValue;
  glidePhase = 0.0f;
}

float Voice::velocityGain(std::int32_t v) {
  return static_cast<float>(std::pow(10.0, ((v * 40 / 127.0) - 40.0) / 20.0));
}

void Voice::render(SampleBuffer& bus, bool fade, const BlockContext& channelContext) {
  if (!gliding) {
    pitch.data[0][0] = static_cast<float>(note);
    pitch.endValue = static_cast<float>(note);
  } else {
    pitch.data[0][0] = glideValue;
    glidePhase = clamp(glidePhase + (static_cast<float>(bus.frames) / sampleRate) / glideTime, 0.0f, 1.0f);
    // g(c) = c / (c + (c - 1)(1 - 1/k)) runs from 0 to 1 and passes through
    // k at c = 0.5: k = 0.5 is a straight line, smaller k starts slowly.
    const float c = glidePhase;
    const float k = glideCurve;
    const float g = c / (c + (c - 1.0f) * (1.0f - 1.0f / k));
    glideValue = glideStart + (static_cast<float>(note) - glideStart) * g;
    pitch.endValue = glideValue;
  }

  BlockContext context = channelContext;
  context.pitch = &pitch;
  modulators.renderAll(context);
  audioDevices.renderAll(context);

  if (Device* outDevice = audioDevices.output()) {
    SampleBuffer& out = outDevice->output(0);
    const float gain = velocityGain(velocity);
    for (int c = 0; c < 2; ++c) {
      float* x = out.data[c];
      for (int j = 0; j < SampleBuffer::kBlockFrames; ++j) x[j] = x[j] * gain;
    }
    dcBlocker.process(out, context.noise->denormal);
    if (fade) out.fadeOut();
    out.addTo(bus);
  }
  sounding = audioDevices.sounding;
}

void Voice::setSampleRate(float rate) {
  sampleRate = rate;
  audioDevices.setSampleRateAll(rate);
  modulators.setSampleRateAll(rate);
  dcBlocker.setSampleRate(rate);
}

void Voice::setDeviceParam(std::int32_t scope, std::int32_t address, float value) {
  if (scope == kVoiceAudioScope) {
    audioDevices.setParamAt(address, value);
  } else if (scope == kModulatorScope) {
    modulators.setParamAt(address, value);
  }
}

void Voice::applyDeviceCommand(const DeviceCommand& command, const DeviceList* sourceList) {
  if (command.scope == kVoiceAudioScope) {
    if (command.op == DeviceCommand::OpCreate) {
      if (Device* device = factory_->voiceAudio(command.slot, command.type, isFirstVoice, *shared_)) {
        audioDevices.place(command.slot, device);
        device->setSampleRate(sampleRate);
        audioDevices.refreshReachability();
      }
    } else {
      audioDevices.connect(command, sourceList);
    }
    sounding = audioDevices.sounding;
    selfEnding = audioDevices.selfEnding;
  } else if (command.scope == kModulatorScope) {
    if (command.op == DeviceCommand::OpCreate) {
      if (Device* device = factory_->modulator(command.slot, command.type, true)) {
        modulators.place(command.slot, device);
        device->setSampleRate(sampleRate);
      }
    } else if (command.op == DeviceCommand::OpConnect) {
      // The modulator list keeps no flags, so a connection changes nothing
      // else; its source may be a channel modulator.
      const DeviceList& from = sourceList ? *sourceList : modulators;
      Device* target = modulators.at(command.targetSlot);
      if (target && command.targetInput >= 0 && command.targetInput < Device::kMaxPorts) {
        target->connectInput(command.targetInput, from.at(command.slot), command.sourceOutput);
      }
    }
  }
}

void Voice::applyRoute(const RouteCommand& command, const DeviceList* sourceList) {
  const DeviceList& from = sourceList ? *sourceList : modulators;
  Device* device = audioDevices.at(command.target / ParamAddress::kSlotUnit);
  const std::int32_t group = command.target % ParamAddress::kSlotUnit - 1;
  // Routes to an empty slot or a group the device lacks are not meaningful;
  // the song's patches never send them.
  if (device && group >= 0 && group < device->groupCount()) applyRouteToGroup(device->group(group), command, from);
}

void Voice::freeDevices() {
  audioDevices.freeAll();
  modulators.freeAll();
}

void Voice::prepare() {
  modulators.prepareAll();
  audioDevices.prepareAll();
}

}  // namespace vellamorn
