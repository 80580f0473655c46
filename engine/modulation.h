// Evaluation and editing of modulation routes. Modulators publish a
// control-rate signal in channel 0 of their first output buffer; a device
// reads the weighted sum of its group's modulators at control points and
// ramps linearly in between.
#pragma once

#include <cstdint>

#include "engine/command.h"

namespace vellamorn {

class Device;
class DeviceList;
struct ModGroup;

// How finely a parameter must be evaluated: `points` control points per block,
// `step` frames apart (points x step = 256).
struct ControlResolution {
  std::int32_t points = 1;
  std::int32_t step = 256;
};

// Carries out one route command on one group; sources are looked up in
// `sourceList`, a modulator list.
void applyRouteToGroup(ModGroup& group, const RouteCommand& command, const DeviceList& sourceList);

// The group's modulators at frame i (0 <= i <= 256), each times its depth,
// summed in single precision in slot order; 0 without sources.
float modSum(const ModGroup& group, std::int32_t i);

// The finest resolution among the group's sources; the first source with the
// most points wins a tie.
ControlResolution groupResolution(const ModGroup& group);

// The finest resolution over all the device's groups; earlier groups win ties.
ControlResolution deviceResolution(const Device& device);

}  // namespace vellamorn
