// Builds devices of the types a registry declares, for each level of an
// instrument. A type the registry does not know, or that may not live at the
// level asked for, builds nothing.
#pragma once

#include <cstdint>

#include "engine/device_info.h"

namespace vellamorn {

class Device;
class SharedTables;
class VoiceShared;

class DeviceFactory {
 public:
  DeviceFactory(const DeviceRegistry& registry, const SharedTables& tables) : registry_(&registry), tables_(&tables) {}

  // An audio device in a voice; `shared` holds what the instances of this
  // slot in every voice share, built by the first voice's.
  Device* voiceAudio(std::int32_t slot, std::int32_t type, bool firstVoice, VoiceShared& shared) const;
  Device* channelAudio(std::int32_t slot, std::int32_t type) const;
  // A modulator in a voice (`inVoice`) or at channel level.
  Device* modulator(std::int32_t slot, std::int32_t type, bool inVoice) const;

  const DeviceRegistry& registry() const { return *registry_; }

 private:
  const DeviceRegistry* registry_;
  const SharedTables* tables_;
};

}  // namespace vellamorn
