#include "tools/songc/song_syntax.h"

#include <charconv>
#include <cmath>

namespace vellamorn {

namespace {
constexpr std::string_view kPitchNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                              "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr std::int32_t kNoteCount = 128;
}  // namespace

std::string noteName(std::int32_t note) {
  if (note < 12 || note >= kNoteCount) return std::to_string(note);
  return std::string(kPitchNames[note % 12]) + std::to_string(note / 12 - 1);
}

bool parseNote(std::string_view text, std::int32_t& note) {
  std::int64_t number = 0;
  if (parseInt(text, number)) {
    if (number < 0 || number >= kNoteCount) return false;
    note = static_cast<std::int32_t>(number);
    return true;
  }
  if (text.size() != 3) return false;
  const char letter = static_cast<char>(text[0] & ~0x20);  // upper case
  static constexpr std::string_view kLetters = "C D EF G A B";
  const std::size_t pitch = kLetters.find(letter);
  if (letter == ' ' || pitch == std::string_view::npos) return false;
  std::int32_t n = static_cast<std::int32_t>(pitch);
  if (text[1] == '#') {
    ++n;
  } else if (text[1] != '-') {
    return false;
  }
  if (text[2] < '0' || text[2] > '9') return false;
  n += (text[2] - '0' + 1) * 12;
  if (n >= kNoteCount) return false;
  note = n;
  return true;
}

std::string formatFloat(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool parseFloat(std::string_view text, float& value) {
  if (text.empty()) return false;
  float parsed = 0.0f;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed,
                                      std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool parseInt(std::string_view text, std::int64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace vellamorn
