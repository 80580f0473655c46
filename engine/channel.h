// One instrument of the song. It executes the commands queued for it, renders
// its modulators, sums its busy voices into the voice bus in audio slot 0,
// renders its own devices and adds the output device in slot 29 into the
// mix. It follows its output level and goes idle once it has been silent for
// longer than its graph can ring on; an idle channel renders nothing until
// its next note.
#pragma once

#include <cstdint>

#include "core/sample_buffer.h"
#include "engine/block_context.h"
#include "engine/command.h"
#include "engine/command_queue.h"
#include "engine/device_factory.h"
#include "engine/device_list.h"
#include "engine/note_stack.h"
#include "engine/voice_shared.h"

namespace vellamorn {

class SharedTables;
class Voice;

class Channel {
 public:
  static constexpr std::int32_t kVoiceCount = 32;
  static constexpr std::int32_t kVoiceBusSlot = 0;
  // Output level (a follower of the mid signal) at or below which the
  // channel counts as silent.
  static constexpr float kSilenceLevel = 5.0e-5f;

  // The channel's own settings, parameters of slot 0 at the settings scope.
  enum Setting : std::int32_t { kVoiceMode = 1, kGlideTime, kGlideCurve, kSpareSetting, kSettingCount = kSpareSetting };

  static constexpr std::int32_t kPolyphonic = 0;
  static constexpr std::int32_t kMonophonic = 1;  // one voice that glides between notes

  // `registry` names the device types the patch may build; `tables` and
  // `noise` belong to the synthesizer and outlive the channel.
  Channel(const DeviceRegistry& registry, const SharedTables& tables, NoiseStreams& noise);
  ~Channel();

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void setSampleRate(float rate);

  // Each push appends one command. Notes, note-offs and parameter changes
  // are executed at the start of the next render; the commands that build
  // the instrument (devices, connections, routes, reset) allocate and free,
  // so only executeCommands, at start-up, carries them out.
  bool pushNoteOn(std::int32_t note, std::int32_t velocity) { return queue.pushNoteOn(note, velocity); }
  bool pushNoteOff(std::int32_t note) { return queue.pushNoteOff(note); }
  bool pushAllNotesOff() { return queue.pushAllNotesOff(); }
  bool pushSetParam(std::int32_t address, float value) { return queue.pushSetParam(address, value); }
  bool pushDevice(const DeviceCommand& command) { return queue.pushDevice(command); }
  bool pushRoute(const RouteCommand& command) { return queue.pushRoute(command); }
  // A reset frees every device, so a pending faded block must not reach a bus.
  bool pushReset() {
    stealPending = false;
    return queue.pushReset();
  }

  // Executes and empties the command queue: every kind of command.
  void executeCommands();
  // Lets every device prepare itself once the patch is in place: channel
  // modulators, then each voice, then the channel's audio devices.
  void finishPatch();
  // One block: execute the queued notes and parameter changes (a building
  // command found here is dropped: rendering never allocates), then, while
  // active, render and add the channel's output into `mix` (2 x 256 frames).
  void render(SampleBuffer& mix);

  Voice* firstVoice() const { return voices[0]; }
  // What this channel's devices are handed for the coming block.
  BlockContext blockContext() const { return {beatsPerSecond, beatPosition, nullptr, noise_}; }

  float tempo = 0.0f;           // beats per minute
  float beatsPerSecond = 0.0f;  // tempo / 60
  float beatPosition = 0.0f;    // beats since the start of the song
  bool active = false;
  CommandQueue queue;
  DeviceList audioDevices;
  DeviceList modulators;
  Voice* currentVoice = nullptr;  // plays the most recent note; in monophonic mode the only one
  float sampleRate = 0.0f;        // Hz
  NoteStack noteStack;
  std::int32_t voiceMode = kPolyphonic;
  float glideTime = 0.0f;  // seconds
  float glideCurve = 0.0f;
  // The faded last block of voices restarted in this block, added to the bus.
  SampleBuffer* stealBuffer = nullptr;
  bool stealPending = false;
  float level = 0.0f;       // follower of the output level
  float silentTime = 0.0f;  // seconds spent at or below kSilenceLevel

 private:
  DeviceFactory factory_;
  NoiseStreams* noise_;
  // Data the same slot of every voice shares; declared before the voices so
  // that it outlives their devices.
  VoiceShared voiceShared_;

 public:
  Voice* voices[kVoiceCount] = {};

 private:
  void execute(const Command& command);
  void noteOn(std::int32_t note, std::int32_t velocity);
  void noteOff(std::int32_t note);
  void allNotesOff();
  void setParam(std::int32_t address, float value);
  void setChannelSetting(std::int32_t parameter, float value);
  void deviceOp(const DeviceCommand& command);
  void route(const RouteCommand& command);
  void reset();

  void activate();
  // The voice for `note`: its own voice if that is still busy, else the
  // lowest free one; -1 when every voice is busy with another note.
  std::int32_t allocateVoice(std::int32_t note) const;
  // Before a busy voice restarts, its next block goes faded into stealBuffer.
  void restartFade(Voice& voice);
};

}  // namespace vellamorn
