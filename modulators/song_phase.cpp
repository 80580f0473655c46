#include "modulators/song_phase.h"

#include <cmath>

#include "engine/block_context.h"
#include "dsp/tempo_divisions.h"

namespace vellamorn {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Divisions past the end of the table are outside what patches send; they
// fall back to the free rate rather than reading beyond the table.
bool isTempoLocked(std::int32_t division) { return division > 0 && division < kTempoDivisionCount; }

}  // namespace

float songPhase(const BlockContext& context, std::int32_t division, float rateHz) {
  double cycles;
  if (!isTempoLocked(division)) {
    // Without a tempo there is no song time to follow; the phase stays at 0
    // instead of turning into NaN.
    if (!(context.beatsPerSecond > 0.0f)) return 0.0f;
    cycles = (static_cast<double>(context.beatPosition) / context.beatsPerSecond) * rateHz;
  } else {
    cycles = static_cast<double>(tempoDivisions[division]) * 0.25 * context.beatPosition;
  }
  const float unreduced = static_cast<float>(kTwoPi * cycles);
  // A rate so high that the cycle count overflows has no meaningful phase.
  if (!std::isfinite(unreduced)) return 0.0f;
  return static_cast<float>(std::fmod(static_cast<double>(unreduced), kTwoPi));
}

float modulatorFrequency(float beatsPerSecond, std::int32_t division, float rateHz) {
  if (!isTempoLocked(division)) return rateHz;
  return static_cast<float>(static_cast<double>(tempoDivisions[division]) * beatsPerSecond * 0.25);
}

}  // namespace vellamorn
