// What a device is handed when it is built: its declaration, where it sits,
// and the data it may share with others. Nothing here points back at the
// channel or voice that owns the device.
#pragma once

#include <cstdint>

#include "engine/device_info.h"

namespace vellamorn {

class SharedTables;
class VoiceShared;

struct DeviceSetup {
  const DeviceInfo& info;
  std::int32_t slot = 0;
  bool inVoice = false;     // a voice-level device; otherwise a channel-level one
  bool firstVoice = false;  // in the channel's first voice, which builds shared data
  // Data the devices in this slot of every voice share; voice level only.
  VoiceShared* voiceShared = nullptr;
  const SharedTables* tables = nullptr;  // the synthesizer's read-only tables
};

}  // namespace vellamorn
