/*
 * Formats a song's credits as lines of text and checks UTF-8 one character at a time. utf8Length
 * gives a character's byte length, or 0 when the bytes are not well-formed UTF-8.
 * isControlCharacter takes that length and reports C0 controls, DEL and C1 controls.
 */
#include "song/song_credits.h"

#include <cstdint>

namespace vellamorn {

std::string creditsText(const SongCredits& credits) {
  std::string text;
  // With a title, the quoted title comes first, followed by " by " and the author when there is
  // one. An author alone gets a line of its own, and with neither only the extra lines appear.
  if (!credits.title.empty()) {
    text += "'" + credits.title + "'";
    if (!credits.author.empty()) text += " by " + credits.author;
    text += '\n';
  } else if (!credits.author.empty()) {
    text += credits.author + '\n';
  }
  for (const std::string& line : credits.lines) text += line + '\n';
  return text;
}

std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // Leads 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms; 0xF4 is
  // the last lead whose sequences can stay at or below U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text gives 0.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  // Overlong forms, surrogates and what lies past U+10FFFF are not UTF-8.
  constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, E0 80 80 decodes to 0, which is below the three-byte minimum of 0x800, so it is
  // rejected as overlong.
  if (code < kShortest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

bool isControlCharacter(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The C1 controls U+0080 to U+009F are encoded as C2 80 through C2 9F, which is why only a
  // two-byte length with lead 0xC2 is tested.
  const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
  return lead < 0x20 || lead == 0x7F || c1;
}

}  // namespace vellamorn
