// The phase that a channel-level modulator has at the channel's current song
// position, so that it sounds the same whenever it was created.
#pragma once

#include <cstdint>

namespace vellamorn {

struct BlockContext;

// Radians in [0, 2*pi): the cycles completed since the start of the song at
// `rateHz` (division 0) or at the tempo division's rate.
float songPhase(const BlockContext& context, std::int32_t division, float rateHz);

// Hz of a free rate (division 0) or of a tempo division at the song's tempo.
float modulatorFrequency(float beatsPerSecond, std::int32_t division, float rateHz);

}  // namespace vellamorn
