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
    : isFirstVoice_(firstVoice), factory_(&factory), shared_(&shared) {
  pitch_.init(1, SampleBuffer::kBlockFrames);
  pitch_.setControlStep(256.0f);
  dcBlocker_.init();
  audioDevices_.setLayout(kVoiceAudioLayout);
  modulators_.setLayout(kVoiceModulatorLayout);
}

void Voice::start(std::int32_t newNote, std::int32_t newVelocity, bool glide) {
  modulators_.noteOnAll(newNote, newVelocity);
  audioDevices_.noteOnAll(newNote, newVelocity);
  note_ = newNote;
  velocity_ = newVelocity;
  held_ = true;
  sounding_ = audioDevices_.isSounding();
  dcBlocker_.reset();
  gliding_ = glide;
  glidePhase_ = 0.0f;
  glideTime_ = 1.0f;
  glideCurve_ = 0.5f;
  glideStart_ = glideValue_ = static_cast<float>(newNote);
}

void Voice::release() {
  if (!held_) return;
  modulators_.noteOffAll();
  audioDevices_.noteOffAll();
  held_ = false;
  // The last evaluated answer: the release itself is not judged until the
  // next render.
  sounding_ = audioDevices_.isSounding();
}

void Voice::glideTo(std::int32_t newNote, float time, float curve) {
  gliding_ = true;
  glideTime_ = time;
  glideCurve_ = curve;
  note_ = newNote;
  glideStart_ = glideValue_;
  glidePhase_ = 0.0f;
}

float Voice::glideShape(float c, float k) {
  // g(c) = c / (c + (c - 1)(1 - 1/k)) runs from 0 to 1 and passes through
  // k at c = 0.5: k = 0.5 is a straight line, smaller k starts slowly. It
  // holds for k in (0, 1]; elsewhere its denominator can reach zero, so a
  // curve outside takes the limit at the nearer end: towards 0 the pitch
  // stays put until the glide time is up, towards 1 it arrives at once.
  // At c = 1 the formula itself gives exactly 1 for every such k.
  if (c >= 1.0f) return 1.0f;
  if (!(k > 0.0f)) return 0.0f;
  if (k >= 1.0f) return c > 0.0f ? 1.0f : 0.0f;
  // Here the denominator is positive; a k so small that 1/k overflows
  // makes it infinite and g 0.
  return c / (c + (c - 1.0f) * (1.0f - 1.0f / k));
}

float Voice::velocityGain(std::int32_t v) {
  return static_cast<float>(std::pow(10.0, ((v * 40 / 127.0) - 40.0) / 20.0));
}

void Voice::render(SampleBuffer& bus, bool fade, const BlockContext& channelContext) {
  if (!gliding_) {
    pitch_.data[0][0] = static_cast<float>(note_);
    pitch_.endValue = static_cast<float>(note_);
  } else {
    pitch_.data[0][0] = glideValue_;
    // A glide time that is not above zero (or not a number) arrives at once.
    glidePhase_ = glideTime_ > 0.0f
                      ? clamp(glidePhase_ + (static_cast<float>(bus.frames) / sampleRate_) / glideTime_, 0.0f, 1.0f)
                      : 1.0f;
    glideValue_ = glideStart_ + (static_cast<float>(note_) - glideStart_) * glideShape(glidePhase_, glideCurve_);
    pitch_.endValue = glideValue_;
  }

  BlockContext context = channelContext;
  context.pitch = &pitch_;
  modulators_.renderAll(context);
  audioDevices_.renderAll(context);

  if (Device* outDevice = audioDevices_.output()) {
    SampleBuffer& out = outDevice->output(0);
    const float gain = velocityGain(velocity_);
    for (int c = 0; c < 2; ++c) {
      float* x = out.data[c];
      for (int j = 0; j < SampleBuffer::kBlockFrames; ++j) x[j] = x[j] * gain;
    }
    dcBlocker_.process(out, context.noise->denormal);
    if (fade) out.fadeOut();
    out.addTo(bus);
  }
  sounding_ = audioDevices_.isSounding();
}

void Voice::countNoiseDraws(NoiseDraws& draws) const {
  modulators_.countNoiseDraws(draws);
  audioDevices_.countNoiseDraws(draws);
  // The DC blocker's noise on the voice's output.
  if (const Device* outDevice = audioDevices_.output()) draws.addDenormalNoiseOf(outDevice->output(0));
}

void Voice::setSampleRate(float rate) {
  sampleRate_ = rate;
  audioDevices_.setSampleRateAll(rate);
  modulators_.setSampleRateAll(rate);
  dcBlocker_.setSampleRate(rate);
}

void Voice::deviceParam(std::int32_t scope, std::int32_t address, float value, DeviceList::ParamHandler handler) {
  if (scope == kVoiceAudioScope) {
    audioDevices_.paramAt(address, value, handler);
  } else if (scope == kModulatorScope) {
    modulators_.paramAt(address, value, handler);
  }
}

void Voice::applyDeviceCommand(const DeviceCommand& command, const DeviceList* sourceList) {
  if (command.scope == kVoiceAudioScope) {
    if (command.op == DeviceCommand::OpCreate) {
      if (Device* device = factory_->voiceAudio(command.slot, command.type, isFirstVoice_, *shared_)) {
        audioDevices_.place(command.slot, device);
        device->setSampleRate(sampleRate_);
        audioDevices_.refreshReachability();
      }
    } else {
      audioDevices_.connect(command, sourceList);
    }
    sounding_ = audioDevices_.isSounding();
    selfEnding_ = audioDevices_.isSelfEnding();
  } else if (command.scope == kModulatorScope) {
    if (command.op == DeviceCommand::OpCreate) {
      if (Device* device = factory_->modulator(command.slot, command.type, true)) {
        modulators_.place(command.slot, device);
        device->setSampleRate(sampleRate_);
      }
    } else if (command.op == DeviceCommand::OpConnect) {
      // The modulator list keeps no flags, so a connection changes nothing
      // else; its source may be a channel modulator.
      const DeviceList& from = sourceList ? *sourceList : modulators_;
      Device* target = modulators_.at(command.targetSlot);
      if (target && command.targetInput >= 0 && command.targetInput < Device::kMaxPorts) {
        target->connectInput(command.targetInput, from.at(command.slot), command.sourceOutput);
      }
    }
  }
}

void Voice::applyRoute(const RouteCommand& command, const DeviceList* sourceList) {
  const DeviceList& from = sourceList ? *sourceList : modulators_;
  Device* device = audioDevices_.at(command.target / ParamAddress::kSlotUnit);
  const std::int32_t group = command.target % ParamAddress::kSlotUnit - 1;
  // Routes to an empty slot or a group the device lacks are not meaningful;
  // the song's patches never send them.
  if (device && group >= 0 && group < device->groupCount()) applyRouteToGroup(device->group(group), command, from);
}

void Voice::freeDevices() {
  audioDevices_.freeAll();
  modulators_.freeAll();
}

void Voice::prepare() {
  modulators_.prepareAll();
  audioDevices_.prepareAll();
}

void Voice::state(StateArchive& archive) {
  archive.value(note_);
  archive.buffer(pitch_, SampleBuffer::kBlockFrames);
  archive.value(dcBlocker_);
  archive.value(velocity_);
  archive.value(held_);
  archive.value(selfEnding_);
  archive.value(sounding_);
  archive.value(gliding_);
  archive.value(glideStart_);
  archive.value(glideValue_);
  archive.value(glidePhase_);
  archive.value(glideTime_);
  archive.value(glideCurve_);
  modulators_.state(archive);
  audioDevices_.state(archive);
}

}  // namespace vellamorn
