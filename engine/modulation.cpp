#include "engine/modulation.h"

#include "engine/device.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"

namespace vellamorn {

void applyRouteToGroup(ModGroup& group, const RouteCommand& command, const DeviceList& sourceList) {
  switch (command.op) {
    case RouteCommand::SetAmount: {
      const std::int32_t i = group.findSlot(command.source);
      if (i >= 0) group.slots[i].amount = command.amount;
      break;
    }
    case RouteCommand::Add: {
      // A slot whose modulator never existed counts as free: an add naming an
      // empty modulator slot stores its address but is overwritten by the
      // next add. With all ten taken the route is dropped.
      for (ModSlot& s : group.slots) {
        if (s.source == nullptr) {
          s.address = command.source;
          s.amount = command.amount;
          s.source = sourceList.deviceAt(command.source);
          break;
        }
      }
      break;
    }
    case RouteCommand::Remove: {
      const std::int32_t i = group.findSlot(command.source);
      if (i >= 0) group.slots[i] = ModSlot{};
      break;
    }
    case RouteCommand::Readdress: {
      // The slot keeps drawing from the same modulator, found under the new
      // address from now on.
      const std::int32_t i = group.findSlot(command.source);
      if (i >= 0) group.slots[i].address = command.newSource;
      break;
    }
    default:
      break;
  }
}

float modSum(const ModGroup& group, std::int32_t i) {
  float sum = 0.0f;
  for (const ModSlot& s : group.slots) {
    if (s.source) sum = sum + s.source->output(0).valueAt(i) * s.amount;
  }
  return sum;
}

ControlResolution groupResolution(const ModGroup& group) {
  ControlResolution finest;
  for (const ModSlot& s : group.slots) {
    if (s.source && s.source->output(0).frames > finest.points) {
      finest.points = s.source->output(0).frames;
      finest.step = s.source->output(0).step;
    }
  }
  return finest;
}

ControlResolution deviceResolution(const Device& device) {
  ControlResolution finest;
  for (std::int32_t g = 0; g < device.groupCount(); ++g) {
    const ControlResolution r = groupResolution(device.group(g));
    if (r.points > finest.points) finest = r;
  }
  return finest;
}

}  // namespace vellamorn
