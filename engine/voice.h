// One note of a channel. Every voice of a channel carries the same device
// graph; once per block a busy voice renders its modulators and audio devices,
// scales the output by its velocity, removes DC and adds it to the channel's
// voice bus. A voice whose graph ends by itself stays busy until it has
// fallen silent; any other voice is busy exactly while its note is held.
#pragma once

#include <cstdint>

#include "core/sample_buffer.h"
#include "core/state_archive.h"
#include "dsp/dc_blocker.h"
#include "engine/block_context.h"
#include "engine/command.h"
#include "engine/device_list.h"

namespace vellamorn {

class DeviceFactory;
class VoiceShared;

class Voice {
 public:
  // `factory` builds the voice's devices; `shared` is the channel's store of
  // data that the same slot of every voice shares, which the first voice's
  // devices build.
  Voice(const DeviceFactory& factory, VoiceShared& shared, bool firstVoice);
  ~Voice() { freeDevices(); }

  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Starts `note`: every device gets noteOn in slot order. With `glide` (the
  // first note of a monophonic channel) the pitch then follows glideTo.
  void start(std::int32_t note, std::int32_t velocity, bool glide);
  // Ends the hold; does nothing if the note is not held.
  void release();
  // Moves the pitch to `note` over `time` seconds along `curve` (the part of
  // the interval covered at half the time), without restarting envelopes.
  void glideTo(std::int32_t note, float time, float curve);
  bool isBusy() const { return selfEnding_ ? sounding_ : held_; }
  // One block into `bus`; with `fade` the block fades linearly to silence.
  // `context` comes from the channel; the voice adds its pitch.
  void render(SampleBuffer& bus, bool fade, const BlockContext& context);
  // What render would take from the noise generators now.
  void countNoiseDraws(NoiseDraws& draws) const;

  void setSampleRate(float rate);
  // `address` without its scope; scope 0 reaches the audio devices, scope 2
  // the modulators (see DeviceList::paramAt).
  void deviceParam(std::int32_t scope, std::int32_t address, float value, DeviceList::ParamHandler handler);
  // `sourceList` is the channel's modulator list when a channel modulator
  // feeds a voice modulator; null means this voice's own list.
  void applyDeviceCommand(const DeviceCommand& command, const DeviceList* sourceList);
  // `command.target` already reduced modulo 1000000 by the channel.
  void applyRoute(const RouteCommand& command, const DeviceList* sourceList);
  void freeDevices();
  void prepare();
  // Its note, glide and DC blocker and its devices' state, as for
  // Device::state.
  void state(StateArchive& archive);

  // The gain for a note's velocity: 0 dB at 127 down to -40 dB at 0.
  static float velocityGain(std::int32_t velocity);
  // The share of a glide's distance covered at `phase` (0 to 1) of its
  // time for the channel's glide curve: 0 to 1 for every curve.
  static float glideShape(float phase, float curve);

  // The note played or glided to; -1 before the first.
  std::int32_t note() const { return note_; }
  // 0-127, as the note was struck.
  std::int32_t velocity() const { return velocity_; }
  bool isHeld() const { return held_; }
  // Whether the voice's graph ends its sound by itself, as its audio devices
  // last answered.
  bool isSelfEnding() const { return selfEnding_; }
  bool isFirstVoice() const { return isFirstVoice_; }
  // Hz; 0 until the instrument is built.
  float sampleRate() const { return sampleRate_; }
  // One point per block: the pitch at the block's start, `endValue` at its
  // end, both as float note numbers.
  const SampleBuffer& pitch() const { return pitch_; }
  // The glide as of the last rendered block: whether one runs, its start
  // pitch, the pitch reached and the part of the glide time gone (0 to 1).
  bool isGliding() const { return gliding_; }
  float glideStart() const { return glideStart_; }
  float glideValue() const { return glideValue_; }
  float glidePhase() const { return glidePhase_; }
  const DcBlocker& dcBlocker() const { return dcBlocker_; }

  // The voice's devices: audio slots 0-32, modulator slots 16-31.
  DeviceList& audioDevices() { return audioDevices_; }
  const DeviceList& audioDevices() const { return audioDevices_; }
  DeviceList& modulators() { return modulators_; }
  const DeviceList& modulators() const { return modulators_; }

 private:
  std::int32_t note_ = -1;  // the note played or glided to; -1 before the first
  // One point per block: the pitch at the block's start, `endValue` at its
  // end, both as float note numbers.
  SampleBuffer pitch_;
  bool isFirstVoice_ = false;
  DeviceList audioDevices_{kVoiceAudioLayout.capacity};
  DeviceList modulators_{kVoiceModulatorLayout.capacity};
  float sampleRate_ = 0.0f;  // Hz
  DcBlocker dcBlocker_;
  std::int32_t velocity_ = 0;  // 0-127
  bool held_ = false;
  bool selfEnding_ = false;  // copy of audioDevices_.isSelfEnding()
  bool sounding_ = false;    // copy of audioDevices_.isSounding()
  bool gliding_ = false;
  float glideStart_ = 0.0f;  // pitch where the current glide began
  float glideValue_ = 0.0f;  // pitch at the end of the last rendered block
  float glidePhase_ = 0.0f;  // 0 to 1
  float glideTime_ = 0.0f;   // seconds
  float glideCurve_ = 0.0f;

  const DeviceFactory* factory_ = nullptr;
  VoiceShared* shared_ = nullptr;
};

}  // namespace vellamorn
