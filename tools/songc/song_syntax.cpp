/*
 * Reads and writes the small pieces of song source syntax: notes by name or number, double-quoted
 * texts, floats and integers, and the escaped form in which messages show pieces of the source.
 * parseNote tries a plain integer first and only then a name. Its failure messages are built with
 * visibleText and, for a suggested spelling, noteName. visibleText walks the text one UTF-8
 * character at a time through utf8Length and codePoint. quotedText and readQuotedText undo each
 * other's escapes, and formatFloat with parseFloat gives back the same float.
 */
#include "tools/songc/song_syntax.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>

namespace vellamorn {

namespace {
// Indexed by note % 12, and every entry is two characters, so a name with a one-digit octave is
// always three characters long.
constexpr std::string_view kPitchNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                              "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr std::int32_t kNoteCount = 128;
}  // namespace

std::string noteName(std::int32_t note) {
  // Tracing note 54: 54 % 12 = 6 gives "F#" and 54 / 12 - 1 = 3, so the result is "F#3".
  if (note < 12 || note >= kNoteCount) return std::to_string(note);
  return std::string(kPitchNames[note % 12]) + std::to_string(note / 12 - 1);
}

bool looksLikeNoteName(std::string_view text) {
  if (text.size() < 2 || text.size() > 4) return false;
  // Only the shape is checked here: "x9" and "Cb" both pass, and parseNote decides whether they
  // are notes.
  const char letter = static_cast<char>(text[0] | 0x20);  // lower case
  const char second = text[1];
  const char last = text.back();
  return letter >= 'a' && letter <= 'z' &&
         (second == '-' || second == '#' || second == 'b' || (last >= '0' && last <= '9'));
}

bool parseNote(std::string_view text, std::int32_t& note, std::string* why) {
  const auto fail = [&](const std::string& reason) {
    if (why) *why = visibleText(text) + " is not a note: " + reason;
    return false;
  };
  std::int64_t number = 0;
  // Because numbers are tried first, hexadecimal also works: "0x3C" is note 60.
  if (parseInt(text, number)) {
    if (number < 0 || number >= kNoteCount) return fail("notes by number go from 0 to 127");
    note = static_cast<std::int32_t>(number);
    return true;
  }
  const std::string form = "write a letter C-B, '-' or '#' and an octave 0-9 (C-4 is 60, F#3 is 54), or a number 0-127";
  if (text.size() < 3) return fail(form);
  const char letter = static_cast<char>(text[0] & ~0x20);  // upper case
  // The position of a letter in this string is its semitone above C: C 0, D 2, E 4, F 5, G 7, A 9,
  // B 11.
  static constexpr std::string_view kLetters = "C D EF G A B";
  const std::size_t pitch = kLetters.find(letter);
  if (letter == ' ' || pitch == std::string_view::npos) return fail("the letters are C, D, E, F, G, A and B");
  // The octave: a whole number, read apart from its range so that "C-10"
  // gets the octave's range, not the form.
  const std::string_view octaveText = text.substr(2);
  std::int64_t octave = 0;
  // Only digits, or a minus followed by digits, reach parseInt, so "C-0x4" or "C-+4" gets the form
  // message and is not read as a number.
  const bool digits = octaveText.find_first_not_of("0123456789") == std::string_view::npos ||
                      (octaveText.size() > 1 && octaveText[0] == '-' &&
                       octaveText.find_first_not_of("0123456789", 1) == std::string_view::npos);
  if (!digits || !parseInt(octaveText, octave)) return fail(form);
  const bool octaveInRange = octave >= 0 && octave <= 9;
  std::int32_t n = static_cast<std::int32_t>(pitch);
  if (text[1] == '#') {
    if (letter == 'E' || letter == 'B') {
      // The next key up is the white one a sharp would land on.
      const std::int64_t next = octaveInRange ? (octave + 1) * 12 + n + 1 : kNoteCount;
      const bool known = next < kNoteCount;
      return fail("E and B have no sharp" + (known ? " (write " + noteName(static_cast<std::int32_t>(next)) + ")" : std::string()));
    }
    ++n;
  } else if (text[1] == 'b') {
    // For "Db4": 5 * 12 + 2 - 1 = 61, which is C#4. For "Cb0" the result is 11, which has no name,
    // so no spelling is suggested.
    const std::int64_t flat = octaveInRange ? (octave + 1) * 12 + n - 1 : kNoteCount;
    const bool known = flat >= 12 && flat < kNoteCount;
    return fail("flats are written as the sharp or natural of the same key" +
                (known ? " (write " + noteName(static_cast<std::int32_t>(flat)) + ")" : std::string()));
  } else if (text[1] != '-') {
    return fail("after the letter comes '-' (natural) or '#' (sharp)");
  }
  if (!octaveInRange) {
    return fail("the octave goes from 0 to 9 (C-0 is 12); write notes 0-11 as numbers");
  }
  // For "C-4": 0 + 5 * 12 = 60. For "G#9": 8 + 120 = 128, which the next line rejects.
  n += static_cast<std::int32_t>(octave + 1) * 12;
  if (n >= kNoteCount) return fail("the highest note is G-9 (127)");
  note = n;
  return true;
}


namespace {

std::uint32_t codePoint(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  if (character.size() == 1) return byte(0);
  // The lead byte's payload mask shrinks with the length: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. Each continuation byte then adds six bits. For "é" (C3 A9): 3 << 6 | 0x29 = 0xE9.
  std::uint32_t code = byte(0) & (0xFFu >> (character.size() + 1));
  for (std::size_t i = 1; i < character.size(); ++i) code = code << 6 | (byte(i) & 0x3Fu);
  return code;
}

// Characters a terminal shows as nothing, as a plain space, or that move
// or turn the text around it; and the C1 controls, which some terminals obey
// as escape sequences even in UTF-8.
bool unseen(std::uint32_t code) {
  return (code >= 0x80 && code <= 0xA0) || code == 0xAD || code == 0x034F || code == 0x061C ||
         (code >= 0x115F && code <= 0x1160) || (code >= 0x180B && code <= 0x180E) ||
         (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) ||
         (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0x3164 || (code >= 0xFE00 && code <= 0xFE0F) ||
         code == 0xFEFF || code == 0xFFA0 || (code >= 0xFFF0 && code <= 0xFFFB) || (code >= 0xE0000 && code <= 0xE0FFF);
}

}  // namespace

std::string visibleText(std::string_view text, std::size_t maxCharacters) {
  std::string shown;
  char escape[12];
  std::size_t characters = 0;
  // The counter counts shown characters, and an escaped byte counts as one. The cut is made only
  // while text remains, so a text of exactly maxCharacters characters gets no "...".
  for (std::size_t at = 0; at < text.size(); ++characters) {
    if (characters == maxCharacters) return shown + "...";
    const std::size_t length = utf8Length(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    // A zero length escapes a single byte and moves on by one, so the walk always advances.
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
      shown += escape;
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    if (const std::uint32_t code = codePoint(character); unseen(code)) {
      // The longest escape, "\U" and eight digits, plus its terminating zero fits in the 12-byte
      // buffer.
      std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(code));
      shown += escape;
    } else {
      shown += character;
    }
    at += length;
  }
  return shown;
}

std::string inQuotes(std::string_view text) {
  std::string out(1, '\'');
  out += visibleText(text);
  out += '\'';
  return out;
}

std::string quotedText(std::string_view text) {
  std::string out(1, '"');
  for (const char c : text) {
    // Only a quote and a backslash are escaped; newlines and any other bytes are copied as they
    // are.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::size_t readQuotedText(std::string_view source, std::string& text, std::string& why) {
  text.clear();
  // Reading starts past the opening quote. For the source "a\"b" x, text becomes a"b and the
  // result is 6.
  for (std::size_t at = 1; at < source.size(); ++at) {
    const char c = source[at];
    if (c == '"') return at + 1;
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash at the end of the line escapes nothing: the text is not
    // closed.
    if (at + 1 == source.size()) break;
    const char next = source[at + 1];
    if (next != '"' && next != '\\') {
      // The shown piece takes in the whole character after the backslash. The minimum of 1 keeps
      // one byte when utf8Length gives 0.
      const std::size_t length = std::max<std::size_t>(1, utf8Length(source, at + 1));
      why = "has " + inQuotes(source.substr(at, 1 + length)) +
            ": a backslash escapes only a quote (\\\") or a backslash (\\\\)";
      return std::string_view::npos;
    }
    text += next;
    ++at;
  }
  why = "has no closing quote";
  return std::string_view::npos;
}

std::string formatFloat(float value) {
  char buffer[32];
  // to_chars with no format writes the shortest form that reads back as the same float, and that
  // fits in 32 bytes.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool parseFloat(std::string_view text, float& value) {
  if (text.empty()) return false;
  float parsed = 0.0f;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed,
                                      std::chars_format::general);
  // Rejects trailing characters as well as the "inf" and "nan" that from_chars accepts. A leading
  // '+' fails because from_chars does not take it.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool parseInt(std::string_view text, std::int64_t& value) {
  int base = 10;
  // Requiring more than two characters leaves "0x" alone in base 10, where it fails at the 'x'.
  // "-0x10" fails in the same way.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace vellamorn
