// The small pieces of the song source's syntax that the compiler reads and
// the printer writes, kept in one place so that what one prints the other
// reads back to the same bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellamorn {

// "C-2" for note 36, "F#3" for note 54: scientific pitch, so that A4 is note
// 69 and C4 is note 60. Notes 0-11 (octave -1) have no three-letter name and
// are written as numbers.
std::string noteName(std::int32_t note);
// A note by name (sharps with '#', naturals with '-', letter in either case)
// or by number; false if `text` is neither or lies outside 0-127.
bool parseNote(std::string_view text, std::int32_t& note);

// The shortest decimal that reads back as the same float.
std::string formatFloat(float value);
// A finite decimal float, correctly rounded to single precision.
bool parseFloat(std::string_view text, float& value);
// A decimal integer, or hexadecimal after "0x".
bool parseInt(std::string_view text, std::int64_t& value);

}  // namespace vellamorn
