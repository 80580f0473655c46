// Which channels are heard: the renderer's --mute and --solo, and the live
// player's mute and solo keys. A channel is named by its number (0-13) or by
// the label the song source gives its instrument, as the renderer's report
// and stem files name it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/synth.h"
#include "song/patch_tables.h"
#include "tools/songc/channel_labels.h"

namespace vellamorn {

// The channels mixed, as a set (bit c for channel c): without a solo every
// channel but the muted ones; with solos, the soloed ones but the muted ones
// (a mute wins over a solo).
constexpr std::uint32_t heardChannels(std::uint32_t muted, std::uint32_t soloed) {
  const std::uint32_t candidates = (soloed & kAllChannels) != 0 ? soloed : kAllChannels;
  return candidates & ~muted & kAllChannels;
}

// Reads a comma-separated list of channels: numbers 0-13, labels (any case;
// a label several instruments share names all of them) or stem names
// ("00-bass"). Nothing, with `error` saying what is wrong, for a name that
// matches no channel or an empty item.
std::optional<std::uint32_t> parseChannelList(std::string_view text, const ChannelLabels& labels,
                                              std::string& error);


// "0 bass, 1 pad, 4 kick": every labelled channel, for messages.
std::string channelListing(const ChannelLabels& labels);

// "channel 3 (lead)", "channel 9" without a label.
std::string channelName(int channel, const ChannelLabels& labels);

// Why `synth`, playing a song of `orderPositions` positions, has not ended:
// each channel still sounding, with the notes it holds as the song source
// writes them ("channel 0 (drone) still holds C-3 (a note never
// released?)", "channel 5 (pad) holds no note but still rings (a tail that
// feeds itself?)"), or "its order positions are not over (position 3 of
// 45)" while the song itself has not reached its end.
std::string stillSounding(Synth& synth, std::int32_t orderPositions, const ChannelLabels& labels);

}  // namespace vellamorn
