// The song's credits as the players print them on the console.
#pragma once

#include <string>

#include "song/song_image.h"

namespace vellamorn {

// The credits as lines of text, each ending in a newline: first the title
// in single quotes and the author after "by" ("'Vellamorn' by
// Tobrisk/Quennel"), the title alone where there is no author, the author
// alone where there is no title, no such line where there is neither; then
// each credits line as it is, an empty one as an empty line. "" for a song
// that names none of them.
std::string creditsText(const SongCredits& credits);

}  // namespace vellamorn
