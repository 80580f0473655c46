// Prints song and patch tables back as song source: what the song compiler
// reads in, so that text -> tables -> text -> tables gives the same tables.
// Labels and comments are not in the tables and do not come back; the
// song's title, author and credits lines, which the image keeps beside its
// tables, do.
#pragma once

#include <string>

#include "song/song_image.h"

namespace vellamorn {

std::string printSong(const SongImage& image);

}  // namespace vellamorn
