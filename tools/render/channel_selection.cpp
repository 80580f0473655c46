/*
 * Turns the channel names a user types into bit sets of channels, and names channels in messages.
 * parseChannelList splits the text on commas, trims each item, asks channelsNamed for its bits and
 * ORs them together; its errors list the labelled channels through channelListing. stillSounding
 * explains why a synth has not ended: first the sequencer, then each active channel with the
 * distinct notes it holds.
 */
#include "tools/render/channel_selection.h"

#include <algorithm>
#include <cctype>

#include "tools/songc/song_syntax.h"

namespace vellamorn {

namespace {

bool sameText(std::string_view a, std::string_view b) {
  // Sizes are compared first, so std::equal never reads past the end of b; each character is
  // compared by its lower case.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::uint32_t channelsNamed(std::string_view name, const ChannelLabels& labels) {
  // One or two digits are read as a number, e.g. "7" gives bit 7 (128); a number not below
  // kChannelCount names nothing, and three digits such as "007" fall through to the names.
  if (!name.empty() && name.size() <= 2 && std::all_of(name.begin(), name.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    const int c = std::stoi(std::string(name));
    return c < kChannelCount ? std::uint32_t{1} << c : 0;
  }
  std::uint32_t found = 0;
  for (int c = 0; c < kChannelCount; ++c) {
    // An empty label is never matched, but the stem name always is; every channel whose name
    // matches sets its bit.
    if ((!labels[c].empty() && sameText(name, labels[c])) || sameText(name, channelFileName(c, labels[c]))) {
      found |= std::uint32_t{1} << c;
    }
  }
  return found;
}

}  // namespace

std::optional<std::uint32_t> parseChannelList(std::string_view text, const ChannelLabels& labels,
                                              std::string& error) {
  std::uint32_t channels = 0;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trimmed(text.substr(0, comma));
    // An empty item, as in "1,,2" or a trailing comma, is refused like an unknown name.
    const std::uint32_t named = item.empty() ? 0 : channelsNamed(item, labels);
    if (named == 0) {
      error = item.empty() ? "an empty channel name" : "'";
      if (!item.empty()) error.append(item).append("' names no channel");
      error.append(" (channels are 0-").append(std::to_string(kChannelCount - 1));
      const std::string listing = channelListing(labels);
      if (!listing.empty()) error.append("; ").append(listing);
      error.append(")");
      return std::nullopt;
    }
    channels |= named;
    // The last item has no comma after it; otherwise the loop continues with the text past that
    // comma.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // On success `error` is left empty.
  error.clear();
  return channels;
}

std::string channelListing(const ChannelLabels& labels) {
  std::string out;
  for (int c = 0; c < kChannelCount; ++c) {
    if (labels[c].empty()) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(c) + " " + labels[c];
  }
  return out;
}

std::string channelName(int channel, const ChannelLabels& labels) {
  return "channel " + std::to_string(channel) + (labels[channel].empty() ? "" : " (" + labels[channel] + ")");
}

std::string stillSounding(Synth& synth, std::int32_t orderPositions, const ChannelLabels& labels) {
  const Sequencer& sequencer = synth.sequencer();
  // While the sequencer is short of the last position or has events pending, the song itself is
  // not over, so no channel is blamed.
  if (sequencer.songPosition < orderPositions - 1 || sequencer.eventsPending()) {
    return "its order positions are not over (position " + std::to_string(sequencer.songPosition) + " of " +
           std::to_string(orderPositions) + ")";
  }
  std::string out;
  for (int c = 0; c < kChannelCount; ++c) {
    const Channel& channel = synth.channel(c);
    if (!channel.isActive()) continue;
    if (!out.empty()) out += "; ";
    out += channelName(c, labels);
    // Each note once, in the order struck: a note struck twice and released
    // once is still held, and is named once.
    const NoteStack& held = channel.noteStack();
    std::string notes;
    for (std::int32_t i = 0; i < held.count; ++i) {
      if (std::find(held.notes, held.notes + i, held.notes[i]) != held.notes + i) continue;
      if (!notes.empty()) notes += ' ';
      notes += noteName(held.notes[i]);
    }
    if (notes.empty()) {
      out += " holds no note but still rings (a tail that feeds itself?)";
    } else {
      out += " still holds ";
      out += notes;
      out += " (a note never released?)";
    }
  }
  // No channel is active, yet the sequencer's part is over.
  return out.empty() ? "no channel sounds, yet it plays on" : out;
}

}  // namespace vellamorn
