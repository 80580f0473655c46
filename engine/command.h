// The records through which everything that changes a channel reaches it:
// notes and parameter changes from the sequencer, and at start-up the devices,
// connections, parameter values and modulation routes of the patch.
#pragma once

#include <cstdint>

namespace vellamorn {

// The numbers are fixed by the song and patch tables; 3, 4, 5, 7 and 8 name
// no kind and are skipped, like any value outside 0-11.
enum class CommandKind : std::int32_t {
  NoteOn = 0,
  NoteOff = 1,
  AllNotesOff = 2,
  SetParam = 6,
  DeviceOp = 9,
  Route = 10,
  Reset = 11,
};

// Creates a device in a slot or connects one device's output to another's
// input. Nine words; the last two are never read.
struct DeviceCommand {
  static constexpr std::int32_t OpCreate = 4;
  static constexpr std::int32_t OpConnect = 8;

  std::int32_t scope;         // 0 voice audio, 1 channel audio, 2 modulators
  std::int32_t op;            // OpCreate or OpConnect; anything else does nothing
  std::int32_t type;          // OpCreate: the device type number
  std::int32_t slot;          // OpCreate: the new device's slot; OpConnect: the source's slot
  std::int32_t sourceOutput;  // OpConnect: which output of the source
  std::int32_t targetSlot;    // OpConnect: the slot of the device being fed
  std::int32_t targetInput;   // OpConnect: its input index, from 0
  std::int32_t spare[2];
};

// Adds, retunes, removes or re-addresses one modulation route. Five words.
struct RouteCommand {
  static constexpr std::int32_t SetAmount = 0;
  static constexpr std::int32_t Add = 1;
  static constexpr std::int32_t Remove = 2;
  static constexpr std::int32_t Readdress = 3;

  std::int32_t op;
  std::int32_t target;     // ParamAddress in modulation-input form
  std::int32_t source;     // ParamAddress of the modulator (scope 2, its slot)
  std::int32_t newSource;  // Readdress only: the address the route takes on
  float amount;            // modulation depth
};

// One queued command: nineteen words, of which each kind reads only its own.
struct Command {
  CommandKind kind;
  std::int32_t note;      // NoteOn, NoteOff
  std::int32_t velocity;  // NoteOn, 0-127
  std::int32_t address;   // SetParam, a ParamAddress in parameter form
  float value;            // SetParam
  DeviceCommand device;   // DeviceOp
  RouteCommand route;     // Route
};

static_assert(sizeof(DeviceCommand) == 9 * 4);
static_assert(sizeof(RouteCommand) == 5 * 4);
static_assert(sizeof(Command) == 19 * 4);

}  // namespace vellamorn
