// Writes song tables as the C++ source that compiles them into the player:
// the constant arrays the sequencer and the patch decoder read, and the two
// table sets that name them.
#pragma once

#include <string>
#include <string_view>

#include "song/song_image.h"

namespace vellamorn {

// `origin` names the song source in the generated file's opening comment.
std::string tableSource(const SongImage& image, std::string_view origin);

}  // namespace vellamorn
