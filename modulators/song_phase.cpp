#include "modulators/song_phase.h"

#include <cmath>

#include "engine/channel.h"
#include "dsp/tempo_divisions.h"

namespace vellamorn {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Divisions past the end of the table are outside what patches send; they
// fall back to the free rate rather than reading beyond the table.
bool isTempoLocked(std::int32_t division) { return division > 0 && division < kTempoDivisionCount; }

}  // namespace

float songPhase(const Channel& channel, std::int32_t division, float rateHz) {
  double cycles;
  if (!isTempoLocked(division)) {
    // Without a tempo there is no song time to follow; the phase stays at 0
    // instead of turning into NaN.
    if (!(channel.beatsPerSecond > 0.0f)) return 0.0f;
    cycles = (static_cast<double>(channel.beatPosition) / channel.beatsPerSecond) * rateHz;
  } else {
    cycles = static_cast<double>(tempoDivisions[division]) * 0.25 * channel.beatPosition;
  }
  const float unreduced = static_cast<float>(kTwoPi * cycles);
  return static_cast<float>(std::fmod(static_cast<double>(unreduced), kTwoPi));
}

float modulatorFrequency(const Channel* channel, std::int32_t division, float rateHz) {
  if (!isTempoLocked(division)) return rateHz;
  if (channel == nullptr) return 0.0f;  // no tempo to lock to
  return static_cast<float>(static_cast<double>(tempoDivisions[division]) * channel->beatsPerSecond * 0.25);
}

}  // namespace vellamorn
