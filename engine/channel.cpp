/*
 * Carries out the channel's commands, picks and restarts voices, and renders one block in three
 * steps. All queued commands go through one dispatcher, execute, and parameters and device
 * commands are routed by scope either to the channel's own device lists or to every voice. When a
 * busy voice is restarted, its faded block is held in stealBuffer_ with stealPending_ set, and
 * renderBlock then adds it to the bus. renderBlock leaves followed_, pendingTail_, renderedVoices_
 * and pendingFrames_ for finishBlocks, so each block must run startBlock, renderBlock and
 * finishBlocks in that order.
 */
#include "engine/channel.h"

#include <cmath>

#include "core/memory.h"
#include "core/numeric.h"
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
    : factory_(registry, tables), noise_(&noise) {
  // Each voice is allocated here and deleted in the destructor; only voice 0 is built with true as
  // the last argument.
  for (std::int32_t i = 0; i < kVoiceCount; ++i) voices_[i] = new Voice(factory_, voiceShared_, i == 0);
  audioDevices_.setLayout(kChannelAudioLayout);
  stealBuffer_.init(2, SampleBuffer::kBlockFrames);
}

// Devices created later by deviceOp take sampleRate_ when they are placed, so they pick up the
// current rate too.
void Channel::setSampleRate(float rate) {
  sampleRate_ = rate;
  for (Voice* v : voices_) v->setSampleRate(rate);
  audioDevices_.setSampleRateAll(rate);
  modulators_.setSampleRateAll(rate);
}

Channel::~Channel() {
  // Devices first, while the voices' shared data still exists.
  audioDevices_.freeAll();
  modulators_.freeAll();
  for (Voice*& v : voices_) {
    delete v;
    v = nullptr;
  }
}

void Channel::finishPatch() {
  modulators_.prepareAll();
  for (Voice* v : voices_) v->prepare();
  audioDevices_.prepareAll();
}

void Channel::executeCommands() {
  queue_.executeAll([this](const Command& command) { execute(command); });
}

// startBlock also calls this, but filters out the building kinds before they get here.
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

// Restarting the silence count stops finishBlocks from shutting down a channel that has just got a
// note because of silence it logged before.
void Channel::activate() {
  active_ = true;
  level_ = 0.0f;
  silentTime_ = 0.0f;
}

std::int32_t Channel::allocateVoice(std::int32_t note) const {
  // A repeated note restarts its own voice; busy voices playing other notes
  // are never taken over.
  for (std::int32_t i = 0; i < kVoiceCount; ++i) {
    if (voices_[i]->note() == note && voices_[i]->isBusy()) return i;
  }
  // Second pass: for example, with voice 0 busy on note 62 and voice 1 free, a new note 60 gets
  // voice 1.
  for (std::int32_t i = 0; i < kVoiceCount; ++i) {
    if (!voices_[i]->isBusy()) return i;
  }
  return -1;
}

void Channel::restartFade(Voice& voice) {
  if (!voice.isBusy()) return;
  // The old note's next block, faded to silence, goes to the bus in this
  // block's render while the new note starts; the channel modulators are
  // rendered for it now and again in render.
  const BlockContext context = blockContext();
  modulators_.renderAll(context);
  // The buffer is cleared only for the first restart in a block, so several restarts in the same
  // block add into it together.
  if (!stealPending_) {
    stealBuffer_.clear();
    stealPending_ = true;
  }
  voice.render(stealBuffer_, true, context);
}

void Channel::noteOn(std::int32_t note, std::int32_t velocity) {
  // The note is pushed before a voice is looked for, so a note that could not be played still
  // stays on the stack until its note-off.
  noteStack_.push(note);
  if (voiceMode_ == kPolyphonic) {
    activate();
    const std::int32_t index = allocateVoice(note);
    // With every voice busy on another note the new note is not played.
    if (index < 0) return;
    Voice& v = *voices_[index];
    restartFade(v);
    v.start(note, velocity, false);
    currentVoice_ = &v;
  } else if (voiceMode_ == kMonophonic) {
    if (currentVoice_) {
      // Legato: the sounding voice glides on, keeping its envelopes and its
      // velocity, and an idle channel stays idle.
      currentVoice_->glideTo(note, glideTime_, glideCurve_);
      return;
    }
    activate();
    const std::int32_t index = allocateVoice(note);
    if (index < 0) return;
    currentVoice_ = voices_[index];
    restartFade(*currentVoice_);
    currentVoice_->start(note, velocity, true);
  }
}

void Channel::noteOff(std::int32_t note) {
  noteStack_.remove(note);
  if (voiceMode_ == kPolyphonic) {
    for (Voice* v : voices_) {
      if (v->note() == note && v->isHeld()) v->release();
    }
    currentVoice_ = nullptr;
    // If notes are still held, currentVoice_ points to a busy voice that plays the top held note;
    // if no such voice exists it stays null.
    if (!noteStack_.empty()) {
      const std::int32_t top = noteStack_.top();
      for (Voice* v : voices_) {
        if (v->note() == top && v->isBusy()) currentVoice_ = v;  // the highest-index one
      }
    }
    return;
  }
  if (noteStack_.empty()) {
    if (currentVoice_) currentVoice_->release();
    currentVoice_ = nullptr;
  } else if (currentVoice_) {
    // Releasing a note that was not the sounding one glides to the top of the
    // stack, which may be the note already sounding.
    currentVoice_->glideTo(noteStack_.top(), glideTime_, glideCurve_);
  }
}

// Only held voices are released; voices already releasing keep their tails, and busy voices carry
// on until they finish.
void Channel::allNotesOff() {
  noteStack_.clear();
  currentVoice_ = nullptr;
  for (Voice* v : voices_) {
    if (v->isHeld()) v->release();
  }
}

bool Channel::deviceParam(std::int32_t address, float value, DeviceList::ParamHandler handler) {
  const ParamAddress a = ParamAddress::decode(address);
  const std::int32_t rest = ParamAddress::withoutScope(address);
  switch (a.scope) {
    case kVoiceAudioScope:
      for (Voice* v : voices_) v->deviceParam(kVoiceAudioScope, rest, value, handler);
      return true;
    case kChannelAudioScope:
      audioDevices_.paramAt(rest, value, handler);
      return true;
    case kModulatorScope:
      // Modulator slots above kLastChannelModulatorSlot belong to the voices, so the value goes to
      // that slot in every voice.
      if (a.slot > kLastChannelModulatorSlot) {
        for (Voice* v : voices_) v->deviceParam(kModulatorScope, rest, value, handler);
      } else {
        modulators_.paramAt(rest, value, handler);
      }
      return true;
    default:
      return false;
  }
}

void Channel::setParam(std::int32_t address, float value) {
  if (deviceParam(address, value, &Device::setParam)) return;
  const ParamAddress a = ParamAddress::decode(address);
  // Settings are read only from slot 0 of the settings scope; any other slot there is ignored.
  if (a.scope == kChannelSettingsScope && a.slot == 0) setChannelSetting(a.parameterIndex(), value);
}

void Channel::foreseeParam(std::int32_t address, float value) {
  // The channel's own settings size nothing.
  deviceParam(address, value, &Device::foreseeParam);
}

void Channel::setChannelSetting(std::int32_t parameter, float value) {
  switch (parameter) {
    case kVoiceMode:
      // Switching back to polyphonic leaves voices as they are; only a switch to monophonic
      // releases anything.
      voiceMode_ = wholePart(value);
      if (voiceMode_ == kMonophonic) {
        // Only the current voice plays on; the others let go of their notes.
        for (Voice* v : voices_) {
          if (v != currentVoice_ && v->isHeld()) {
            v->release();
            noteStack_.remove(v->note());
          }
        }
      }
      break;
    case kGlideTime:
      glideTime_ = value;
      break;
    case kGlideCurve:
      glideCurve_ = value;
      break;
    default:
      break;
  }
}

void Channel::deviceOp(const DeviceCommand& command) {
  switch (command.scope) {
    case kVoiceAudioScope:
      for (Voice* v : voices_) v->applyDeviceCommand(command, nullptr);
      break;
    case kChannelAudioScope:
      if (command.op == DeviceCommand::OpCreate) {
        if (Device* device = factory_.channelAudio(command.slot, command.type)) {
          audioDevices_.place(command.slot, device);
          device->setSampleRate(sampleRate_);
          // Reachability is refreshed after every placement, so the list can take the new device
          // into account.
          audioDevices_.refreshReachability();
        }
      } else {
        audioDevices_.connect(command);
      }
      break;
    // At modulator scope only OpConnect and OpCreate do anything; other ops are ignored.
    case kModulatorScope:
      if (command.op == DeviceCommand::OpConnect) {
        if (command.slot > kLastChannelModulatorSlot) {
          for (Voice* v : voices_) v->applyDeviceCommand(command, nullptr);
        } else if (command.targetSlot > kLastChannelModulatorSlot) {
          // A channel modulator feeding a voice modulator.
          for (Voice* v : voices_) v->applyDeviceCommand(command, &modulators_);
        } else {
          modulators_.connect(command);
        }
      } else if (command.op == DeviceCommand::OpCreate) {
        if (command.slot > kLastChannelModulatorSlot) {
          for (Voice* v : voices_) v->applyDeviceCommand(command, nullptr);
        } else if (Device* device = factory_.modulator(command.slot, command.type, false)) {
          modulators_.place(command.slot, device);
          device->setSampleRate(sampleRate_);
          modulators_.refreshReachability();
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
  // The scope is read from the full target, while reduced.target keeps only the slot and group
  // part.
  const std::int32_t scope = command.target / ParamAddress::kScopeUnit;
  const std::int32_t sourceSlot = ParamAddress::decode(command.source).slot;
  if (scope == kVoiceAudioScope) {
    const DeviceList* sources = sourceSlot <= kLastChannelModulatorSlot ? &modulators_ : nullptr;
    for (Voice* v : voices_) v->applyRoute(reduced, sources);
  } else if (scope == kChannelAudioScope) {
    Device* device = audioDevices_.at(reduced.target / ParamAddress::kSlotUnit);
    // The group is the remainder minus one, so a remainder of 0 gives -1 and is skipped. For
    // example, a reduced target of 3 * kSlotUnit + 2 means device slot 3, group 1.
    const std::int32_t group = reduced.target % ParamAddress::kSlotUnit - 1;
    // A route to an empty slot or a missing group is not meaningful; the
    // song's patches never send one.
    if (device && group >= 0 && group < device->groupCount()) {
      applyRouteToGroup(device->group(group), reduced, modulators_);
    }
  }
}

void Channel::reset() {
  audioDevices_.freeAll();
  modulators_.freeAll();
  for (Voice* v : voices_) v->freeDevices();
  // Shared voice data is cleared only after every voice has freed its devices, because those
  // devices may still refer to it.
  voiceShared_.clear();
}

void Channel::startBlock() {
  queue_.executeAll([this](const Command& command) {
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
  // A faulted channel is switched off again here, even if a note in this block has just activated
  // it.
  if (faulted_) active_ = false;
}

void Channel::countNoiseDraws(NoiseDraws& draws) const {
  if (!active_) return;
  modulators_.countNoiseDraws(draws);
  // This uses the same conditions as renderBlock: voices count only when they are busy and a bus
  // device exists.
  const bool bus = audioDevices_.at(kVoiceBusSlot) != nullptr;
  for (const Voice* v : voices_) {
    if (v->isBusy() && bus) v->countNoiseDraws(draws);
  }
  audioDevices_.countNoiseDraws(draws);
}

void Channel::renderBlock(SampleBuffer& mix) {
  if (!active_) return;

  const BlockContext context = blockContext();
  modulators_.renderAll(context);

  SampleBuffer* bus = nullptr;
  if (Device* busDevice = audioDevices_.at(kVoiceBusSlot)) {
    bus = &busDevice->output(0);
    bus->clear();
  }
  // The faded block of a restarted voice goes onto the freshly cleared bus before the voices
  // render on top of it.
  if (stealPending_ && bus) {
    stealBuffer_.addTo(*bus);
    stealPending_ = false;
  }

  std::int32_t rendered = 0;
  for (Voice* v : voices_) {
    if (v->isBusy() && bus) {
      v->render(*bus, false, context);
      ++rendered;
    }
  }

  audioDevices_.renderAll(context);

  if (Device* outDevice = audioDevices_.output()) {
    SampleBuffer& out = outDevice->output(0);
    if (!out.allFinite()) {
      out.clear();
      faulted_ = true;
      active_ = false;
      // The early return leaves blockPending_ false, so finishBlocks does not touch this channel's
      // level or silence time for this block.
      return;
    }
    out.addTo(mix);
    followed_ = &out;
  } else {
    followed_ = nullptr;
  }
  // Every voice carries the same graph, so voice 0's tail stands for all.
  pendingTail_ = audioDevices_.listTailTime(context) + voices_[0]->audioDevices().listTailTime(context);
  renderedVoices_ = rendered;
  pendingFrames_ = mix.frames;
  blockPending_ = true;
}

void Channel::finishBlocks(Channel* const* channels, std::int32_t count) {
  // Up to a batch of followers at once, each one's steps exactly those of a
  // follower alone.
  constexpr std::int32_t kBatch = 16;
  Channel* batch[kBatch];
  float level[kBatch];
  const float* left[kBatch];
  const float* right[kBatch];
  std::int32_t i = 0;
  while (i < count) {
    std::int32_t n = 0;
    std::int32_t frames = 0;
    for (; i < count && n < kBatch; ++i) {
      Channel* c = channels[i];
      if (c == nullptr || !c->blockPending_ || c->followed_ == nullptr) continue;
      // A buffer with a different frame count ends the batch; i still points at that channel, so
      // it opens the next batch.
      if (n > 0 && c->followed_->frames != frames) break;
      frames = c->followed_->frames;
      batch[n] = c;
      level[n] = c->level_;
      left[n] = c->followed_->data[0];
      right[n] = c->followed_->data[1];
      ++n;
    }
    for (std::int32_t j = 0; j < frames; ++j) {
      for (std::int32_t m = 0; m < n; ++m) {
        const float mid = std::fabs(kMidWeight * left[m][j] + kMidWeight * right[m][j]);
        // A one-pole follower on |0.707106 * (L + R)|, calculated in double. For a steady mid of 1
        // starting from 0, it reads 0.025 after one frame and 0.049375 after two.
        level[m] = static_cast<float>(level[m] + static_cast<double>(mid - level[m]) * kLevelSmoothing);
      }
    }
    for (std::int32_t m = 0; m < n; ++m) batch[m]->level_ = level[m];
  }

  // Every pending channel goes through this loop, including those with no output device; their
  // level_ stays as it was.
  for (std::int32_t k = 0; k < count; ++k) {
    Channel* c = channels[k];
    if (c == nullptr || !c->blockPending_) continue;
    c->blockPending_ = false;
    c->followed_ = nullptr;
    if (c->level_ <= kSilenceLevel) {
      // For example, 256 frames at 48000 Hz add about 0.00533 s.
      c->silentTime_ = c->silentTime_ + static_cast<float>(c->pendingFrames_) / c->sampleRate_;
    } else {
      c->silentTime_ = 0.0f;
    }
    // The channel goes idle only when no voice rendered and the silence has lasted longer than the
    // graph's tail.
    if (c->renderedVoices_ == 0 && c->silentTime_ > c->pendingTail_) c->active_ = false;
  }
}

void Channel::state(StateArchive& archive) {
  // One sequence of calls both saves and loads, so the fields must keep the same order in both
  // directions.
  archive.value(tempo_);
  archive.value(beatsPerSecond_);
  archive.value(beatPosition_);
  archive.value(active_);
  queue_.state(archive);
  // The current voice travels as its index; -1 for none.
  std::int32_t current = -1;
  for (std::int32_t i = 0; i < kVoiceCount; ++i) {
    if (voices_[i] == currentVoice_) current = i;
  }
  archive.value(current);
  // When loading, the archived index replaces the one computed from the pointer above; an index
  // outside 0 to kVoiceCount - 1 gives no current voice.
  if (archive.loading()) currentVoice_ = current >= 0 && current < kVoiceCount ? voices_[current] : nullptr;
  archive.value(noteStack_);
  archive.value(voiceMode_);
  archive.value(glideTime_);
  archive.value(glideCurve_);
  archive.buffer(stealBuffer_);
  archive.value(stealPending_);
  // What a block leaves for finishBlock is used up by then.
  archive.value(level_);
  archive.value(silentTime_);
  archive.value(faulted_);
  modulators_.state(archive);
  for (Voice* v : voices_) v->state(archive);
  audioDevices_.state(archive);
}

}  // namespace vellamorn
