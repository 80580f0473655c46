// Writes song tables as the C++ source that compiles them into the player:
// the constant arrays the sequencer and the patch decoder read, the two
// table sets that name them, and the instruments' labels for the renderer.
#pragma once

#include <string>
#include <string_view>

#include "song/song_image.h"
#include "tools/songc/channel_labels.h"

namespace vellamorn {

// `origin` names the song source in the generated file's opening comment.
std::string tableSource(const SongImage& image, const ChannelLabels& labels, std::string_view origin);

}  // namespace vellamorn
