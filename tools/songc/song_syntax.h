// The small pieces of the song source's syntax that the compiler reads and
// the printer writes, kept in one place so that what one prints the other
// reads back to the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "song/song_credits.h"

namespace vellamorn {

// "C-2" for note 36, "F#3" for note 54: scientific pitch, so that A4 is note
// 69 and C4 is note 60. Notes 0-11 (octave -1) have no three-letter name and
// are written as numbers.
std::string noteName(std::int32_t note);
// A note by name (a letter C-B in either case, '-' for a natural or '#' for
// a sharp, an octave 0-9) or by number 0-127. False for anything else, with
// `why` (when given) saying what is wrong and what is accepted: "E#2 is not
// a note: E and B have no sharp (write F-2)".
bool parseNote(std::string_view text, std::int32_t& note, std::string* why = nullptr);
// Whether `text` is written like a note name (two to four characters: a
// letter, then '-', '#' or a flat 'b', or ending in a digit), so that a
// failure to read it deserves parseNote's reason rather than a list of
// everything an event may be.
bool looksLikeNoteName(std::string_view text);

// How a message shows a piece of the source, so that it reaches a terminal
// as text and says what is there: a control character, a byte that is not
// UTF-8 and a character that shows as nothing or as a plain space (a
// byte-order mark, a no-break space, the marks that turn text around)
// become escapes, "\x1b", "\xff", "\ufeff", "\u00a0"; the rest is kept as
// written. Past `maxCharacters` characters of the source the text is cut, at
// a character's boundary, with "..." after it.
inline constexpr std::size_t kMaxShownCharacters = 40;
std::string visibleText(std::string_view text, std::size_t maxCharacters = kMaxShownCharacters);
// visibleText in single quotes: "'tempo\u00a0120'".
std::string inQuotes(std::string_view text);

// A text in double quotes as the title, author and credits lines write it:
// a quote and a backslash each after a backslash, every other byte as it is.
std::string quotedText(std::string_view text);
// Reads what quotedText writes from the start of `source`, which begins with
// its opening quote: `text` gets the text with its escapes undone and the
// result is the index just past the closing quote. On a mistake the result
// is npos and `why` says it, for a message that names the text before it:
// "has no closing quote", or "has '\n': a backslash ...".
std::size_t readQuotedText(std::string_view source, std::string& text, std::string& why);

// The shortest decimal that reads back as the same float.
std::string formatFloat(float value);
// A finite decimal float, correctly rounded to single precision.
bool parseFloat(std::string_view text, float& value);
// A decimal integer, or hexadecimal after "0x".
bool parseInt(std::string_view text, std::int64_t& value);

}  // namespace vellamorn
