// One instrument of the song. It executes the commands queued for it, renders
// its modulators, sums its busy voices into the voice bus in audio slot 0,
// renders its own devices and adds the output device in slot 29 into the
// mix. It follows its output level and goes idle once it has been silent for
// longer than its graph can ring on; an idle channel renders nothing until
// its next note.
#pragma once

#include <cstdint>

#include "core/sample_buffer.h"
#include "core/state_archive.h"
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
  bool pushNoteOn(std::int32_t note, std::int32_t velocity) { return queue_.pushNoteOn(note, velocity); }
  bool pushNoteOff(std::int32_t note) { return queue_.pushNoteOff(note); }
  bool pushAllNotesOff() { return queue_.pushAllNotesOff(); }
  bool pushSetParam(std::int32_t address, float value) { return queue_.pushSetParam(address, value); }
  bool pushDevice(const DeviceCommand& command) { return queue_.pushDevice(command); }
  bool pushRoute(const RouteCommand& command) { return queue_.pushRoute(command); }
  // A whole record, executed as its kind says (a building kind only by
  // executeCommands, a kind that names nothing never).
  bool pushRecord(const Command& command) { return queue_.pushRecord(command); }
  // A reset frees every device, so a pending faded block must not reach a bus.
  bool pushReset() {
    stealPending_ = false;
    return queue_.pushReset();
  }

  // Executes and empties the command queue: every kind of command.
  void executeCommands();
  // At build time, before finishPatch: a value the song will set at
  // `address` (a ParamAddress in parameter form) while it plays, handed to
  // the device or, at voice level, the device in every voice.
  void foreseeParam(std::int32_t address, float value);
  // Lets every device prepare itself once the patch is in place: channel
  // modulators, then each voice, then the channel's audio devices.
  void finishPatch();
  // Everything about the channel that changes as it plays: the song clock,
  // the queue, notes and voices, levels, and every device's state, as for
  // Device::state.
  void state(StateArchive& archive);
  // One block: execute the queued notes and parameter changes (a building
  // command found here is dropped: rendering never allocates), then, while
  // active, render and add the channel's output into `mix` (2 x 256 frames).
  void render(SampleBuffer& mix) {
    startBlock();
    renderBlock(mix);
    finishBlock();
  }
  // The same in steps, so that what the block takes from the noise
  // generators can be counted in between: startBlock executes the queue,
  // renderBlock renders, finishBlock follows the output's level and lets a
  // channel silent for longer than its graph rings on go inactive.
  void startBlock();
  void renderBlock(SampleBuffer& mix);
  void finishBlock() {
    Channel* self = this;
    finishBlocks(&self, 1);
  }
  // finishBlock for each of `count` channels (null entries skipped), their
  // level followers interleaved frame by frame: each follower is a
  // recursion that waits on its last step, so side by side they take little
  // more time than one alone.
  static void finishBlocks(Channel* const* channels, std::int32_t count);
  // What renderBlock would take from the noise generators, after startBlock.
  void countNoiseDraws(NoiseDraws& draws) const;

  // The song's tempo in beats per minute; the devices see it as beats per
  // second.
  void setTempo(float bpm) {
    tempo_ = bpm;
    beatsPerSecond_ = tempo_ / 60.0f;
  }
  // Moves the song position on by `seconds` at the current tempo.
  void advanceBeat(float seconds) { beatPosition_ = beatPosition_ + beatsPerSecond_ * seconds; }
  float tempo() const { return tempo_; }
  float beatsPerSecond() const { return beatsPerSecond_; }
  float beatPosition() const { return beatPosition_; }
  // Hz; 0 until the instrument is built.
  float sampleRate() const { return sampleRate_; }

  // Whether the channel renders: from a note until it has been silent for
  // longer than its graph rings on.
  bool isActive() const { return active_; }
  // Follower of the output level, and the seconds spent at or below
  // kSilenceLevel.
  float level() const { return level_; }
  float silentTime() const { return silentTime_; }

  // Whether the channel's output once held a NaN or an infinity. From that
  // block on the channel is silent: its output is not mixed and it renders
  // nothing more, so one broken instrument cannot poison the whole mix. The
  // engine only records it; the programs report it.
  bool faulted() const { return faulted_; }

  // Voice `i`, 0 to kVoiceCount - 1.
  Voice& voice(std::int32_t i) { return *voices_[i]; }
  const Voice& voice(std::int32_t i) const { return *voices_[i]; }
  Voice* firstVoice() const { return voices_[0]; }
  // The voice of the most recent note (in monophonic mode the only one), or
  // null when no note is held.
  const Voice* currentVoice() const { return currentVoice_; }
  // The held notes, most recent on top.
  const NoteStack& noteStack() const { return noteStack_; }
  // The channel settings as last set.
  std::int32_t voiceMode() const { return voiceMode_; }
  float glideTime() const { return glideTime_; }
  float glideCurve() const { return glideCurve_; }
  // Whether a restarted voice's faded block waits in stealBuffer() for the
  // next render's bus.
  bool stealPending() const { return stealPending_; }
  const SampleBuffer& stealBuffer() const { return stealBuffer_; }

  // The channel's own devices: audio slots 0-29, modulator slots 0-15.
  DeviceList& audioDevices() { return audioDevices_; }
  const DeviceList& audioDevices() const { return audioDevices_; }
  DeviceList& modulators() { return modulators_; }
  const DeviceList& modulators() const { return modulators_; }
  // The commands pushed since the last execution.
  const CommandQueue& queue() const { return queue_; }

  // What this channel's devices are handed for the coming block.
  BlockContext blockContext() const { return {beatsPerSecond_, beatPosition_, nullptr, noise_}; }

 private:
  float tempo_ = 0.0f;           // beats per minute
  float beatsPerSecond_ = 0.0f;  // tempo / 60
  float beatPosition_ = 0.0f;    // beats since the start of the song
  bool active_ = false;
  CommandQueue queue_;
  DeviceList audioDevices_{kChannelAudioLayout.capacity};
  DeviceList modulators_{kChannelModulatorLayout.capacity};
  Voice* currentVoice_ = nullptr;  // plays the most recent note; in monophonic mode the only one
  float sampleRate_ = 0.0f;        // Hz
  NoteStack noteStack_;
  std::int32_t voiceMode_ = kPolyphonic;
  float glideTime_ = 0.0f;  // seconds
  float glideCurve_ = 0.0f;
  // The faded last block of voices restarted in this block, added to the bus.
  SampleBuffer stealBuffer_;
  bool stealPending_ = false;
  // What renderBlock leaves for finishBlock: whether it got that far, the
  // output to follow (null without an output device), how many voices
  // rendered, and how long the graph rings on.
  bool blockPending_ = false;
  const SampleBuffer* followed_ = nullptr;
  std::int32_t renderedVoices_ = 0;
  std::int32_t pendingFrames_ = 0;
  float pendingTail_ = 0.0f;
  float level_ = 0.0f;       // follower of the output level
  float silentTime_ = 0.0f;  // seconds spent at or below kSilenceLevel
  bool faulted_ = false;     // the output held a non-finite sample

  DeviceFactory factory_;
  NoiseStreams* noise_ = nullptr;
  // Data the same slot of every voice shares; declared before the voices so
  // that it outlives their devices.
  VoiceShared voiceShared_;
  Voice* voices_[kVoiceCount] = {};

  void execute(const Command& command);
  void noteOn(std::int32_t note, std::int32_t velocity);
  void noteOff(std::int32_t note);
  void allNotesOff();
  void setParam(std::int32_t address, float value);
  // Hands a value for a device's parameter to the device (or the device in
  // every voice) that `address` names through `handler`; false for an
  // address in another scope (the channel's settings, or none).
  bool deviceParam(std::int32_t address, float value, DeviceList::ParamHandler handler);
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
