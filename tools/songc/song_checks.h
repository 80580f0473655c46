// The song compiler's warnings: what a source may legally say but a
// songwriter most likely got wrong. A device whose output goes nowhere, a
// device with none of its inputs connected, an instrument without the frame
// that makes it heard (voice output, voice bus, channel output), a
// parameter value outside its declared range, routes that together can move
// a parameter further than its whole range, a device left at defaults that
// make it silent or inert (its declaration says which), a reverb whose
// wandering read points can ring it up, a note-off for a note the track is
// not holding, a note still held when the song ends, and a tempo faster than
// the sequencer can play.
// The tables are built all the same; a warning only points at the line to
// look at again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device_info.h"

namespace vellamorn {

// What the checks read of a source the compiler has accepted: its devices,
// their inputs, routes and given values, and its parameter events, each with
// the line it was written on.
struct CheckedInput {
  std::int32_t input = 0;
  std::int32_t sourceSlot = 0;  // at the device's own level
  std::int32_t sourceOutput = 0;
  int line = 0;
};

// A modulator's route, resolved to the modulation input it drives.
struct CheckedRoute {
  std::int32_t category = 0;  // of the target: voice or channel
  std::int32_t slot = 0;
  std::int32_t group = 0;     // modulation input from 1
  float amount = 0.0f;
  int line = 0;
};

struct CheckedDevice {
  std::int32_t category = 0;  // voice, channel or modulator (PatchCategory)
  std::int32_t slot = 0;
  const DeviceInfo* info = nullptr;
  int line = 0;
  std::vector<float> values;    // parameter index i + 1
  std::vector<int> valueLines;  // 0 where the source gives no value
  std::vector<CheckedInput> inputs;
  std::vector<CheckedRoute> routes;  // modulators only
};

struct CheckedInstrument {
  bool defined = false;
  int line = 0;
  std::vector<CheckedDevice> devices;  // in file order
  CheckedDevice settings;
};

struct CheckedParamEvent {
  std::int32_t channel = 0;
  std::int32_t category = 0;  // voice, channel, modulator or settings
  std::int32_t slot = 0;
  std::int32_t index = 0;     // parameter index from 1
  float value = 0.0f;
  int line = 0;
};

// What a pattern does to its channel's held notes, in the order it plays
// them: notes struck and released (by name or as raw words) and changes of
// the channel's voice mode.
struct CheckedNoteEvent {
  enum class Kind { On, Off, VoiceMode };
  Kind kind = Kind::On;
  std::int32_t row = 0;
  std::int32_t note = 0;  // On and Off
  float value = 0.0f;     // VoiceMode: the value set
  int line = 0;
};

struct CheckedSong {
  float tempo = 0.0f;
  int tempoLine = 0;
  std::vector<CheckedInstrument> instruments;  // indexed by channel
  std::vector<CheckedParamEvent> events;
  // patterns[k] is pattern k; pattern 0, the shared empty one, has none.
  std::vector<std::vector<CheckedNoteEvent>> patterns;
  // orders[t][p]: the pattern track t plays at position p; empty for a track
  // without a block, which plays nothing.
  std::vector<std::vector<std::int32_t>> orders;
};

// Every warning, "file:line: warning: what is wrong", in source order (by
// line; on one line in the order the checks find them).
std::vector<std::string> checkSong(const CheckedSong& song, std::string_view fileName);

}  // namespace vellamorn
