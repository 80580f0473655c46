// Helpers the benchmarks share: the synthesizer's tables and noise
// generators, channels and bare devices set up as the synthesizer sets them
// up, and a builder for a channel's patch by commands, as the patch decoder
// would.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "engine/block_context.h"
#include "engine/channel.h"
#include "engine/command.h"
#include "engine/device_setup.h"
#include "engine/noise_streams.h"
#include "engine/shared_tables.h"
#include "engine/voice.h"
#include "song/device_catalog.h"

namespace vellamorn {

inline DeviceCommand deviceCommand(std::int32_t scope, std::int32_t op, std::int32_t type, std::int32_t slot,
                                   std::int32_t targetSlot = 0, std::int32_t targetInput = 0) {
  DeviceCommand c{};
  c.scope = scope;
  c.op = op;
  c.type = type;
  c.slot = slot;
  c.targetSlot = targetSlot;
  c.targetInput = targetInput;
  return c;
}

// The read-only tables, built once for the whole run as the synthesizer
// builds them at start-up (the build itself is not what these measure).
inline const SharedTables& benchTables() {
  static const SharedTables tables;
  return tables;
}

// The noise generators every benchmark's blocks draw from.
inline NoiseStreams& benchNoise() {
  static NoiseStreams noise;
  return noise;
}

// A block at channel level at the tempo `beatsPerSecond`.
inline BlockContext benchContext(float beatsPerSecond = 0.0f) {
  return BlockContext{beatsPerSecond, 0.0f, nullptr, &benchNoise()};
}

// A block in `voice` of `channel`: the channel's tempo and position and the
// voice's pitch.
inline BlockContext voiceContext(const Channel& channel, const Voice& voice) {
  BlockContext context = channel.blockContext();
  context.pitch = &voice.pitch();
  return context;
}

// A voice-level block of `channel` at a pitch held on `note` throughout,
// kept in `pitch` (which must outlive the context) instead of a voice's.
inline BlockContext heldPitchContext(const Channel& channel, SampleBuffer& pitch, float note) {
  pitch.init(1, SampleBuffer::kBlockFrames);
  pitch.setControlStep(256.0f);
  pitch.data[0][0] = pitch.endValue = note;
  BlockContext context = channel.blockContext();
  context.pitch = &pitch;
  return context;
}

// A channel with the built-in device types at 44100 Hz; it lives as long as
// the run.
inline Channel* benchChannel() {
  Channel* channel = new Channel(builtinDevices(), benchTables(), benchNoise());
  channel->setSampleRate(44100.0f);
  return channel;
}

// What a device of type `info` in `slot` is built from, in a voice
// (`inVoice`) or at channel level.
inline DeviceSetup benchSetup(const DeviceInfo& info, std::int32_t slot, bool inVoice, bool firstVoice = false,
                              VoiceShared* shared = nullptr) {
  return DeviceSetup{info, slot, inVoice, firstVoice, shared, &benchTables()};
}

}  // namespace vellamorn
