// The song's credits as the players print them on the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "song/song_image.h"

namespace vellamorn {

// The credits as lines of text, each ending in a newline: first the title
// in single quotes and the author after "by" ("'Vellamorn' by
// Tobrisk/Quennel"), the title alone where there is no author, the author
// alone where there is no title, no such line where there is neither; then
// each credits line as it is, an empty one as an empty line. "" for a song
// that names none of them.
std::string creditsText(const SongCredits& credits);

// The length in bytes of the UTF-8 character that begins at `text[at]`, 0
// when no valid character begins there (an overlong form, a surrogate, past
// U+10FFFF, cut short).
std::size_t utf8Length(std::string_view text, std::size_t at);

// Whether the character of `length` bytes at `text[at]` is a control
// character (C0, DEL or C1): credits never hold one, since a terminal might
// obey it and a file's tags cannot hold it.
bool isControlCharacter(std::string_view text, std::size_t at, std::size_t length);

}  // namespace vellamorn
