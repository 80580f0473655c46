// What a modulator whose output is a value in [-1, 1] times its amplitude
// can reach over a song: the largest amplitude it has or the song will set
// (Device::foreseeParam), for Device::outputReach.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellamorn {

struct AmplitudeReach {
  // A value the song will set the amplitude to.
  void foresee(float value) {
    if (std::isnan(value)) {
      unknown = true;
    } else {
      largest = std::max(largest, std::fabs(value));
    }
  }
  // The bound for an amplitude of `amplitude` now: the value stays within
  // [-1, 1] but for the last bits of a phase at the end of its cycle.
  float reach(float amplitude) const {
    if (unknown || std::isnan(amplitude)) return std::numeric_limits<float>::infinity();
    return std::max(std::fabs(amplitude), largest) * 1.0001f;
  }

  float largest = 0.0f;  // the largest magnitude the song will set
  bool unknown = false;  // the song will set a NaN
};

}  // namespace vellamorn
