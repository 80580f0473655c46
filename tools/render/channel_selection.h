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

}  // namespace vellamorn
