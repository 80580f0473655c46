/*
 * Each builder looks the type up in the registry's audio or modulator numbering. It returns null
 * when the type is unknown, may not live at the requested level, or has no create function, as for
 * the channel's settings. Otherwise it calls create with a DeviceSetup for the slot.
 */
#include "engine/device_factory.h"

#include "engine/device.h"
#include "engine/device_setup.h"

namespace vellamorn {

Device* DeviceFactory::voiceAudio(std::int32_t slot, std::int32_t type, bool firstVoice, VoiceShared& shared) const {
  const DeviceInfo* info = registry_->findType(false, type);
  if (info == nullptr || !info->inVoice || info->create == nullptr) return nullptr;
  return info->create(DeviceSetup{*info, slot, true, firstVoice, &shared, tables_});
}

Device* DeviceFactory::channelAudio(std::int32_t slot, std::int32_t type) const {
  const DeviceInfo* info = registry_->findType(false, type);
  if (info == nullptr || !info->inChannel || info->create == nullptr) return nullptr;
  // Channel devices are given false, false and no voice-shared object where voiceAudio passes its
  // voice details.
  return info->create(DeviceSetup{*info, slot, false, false, nullptr, tables_});
}

Device* DeviceFactory::modulator(std::int32_t slot, std::int32_t type, bool inVoice) const {
  const DeviceInfo* info = registry_->findType(true, type);
  if (info == nullptr || info->create == nullptr) return nullptr;
  // A modulator must allow the level it is asked for: inVoice for a voice, inChannel for a
  // channel.
  if (inVoice ? !info->inVoice : !info->inChannel) return nullptr;
  return info->create(DeviceSetup{*info, slot, inVoice, false, nullptr, tables_});
}

}  // namespace vellamorn
