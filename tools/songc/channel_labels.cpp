/*
 * Builds a stem's file name from the zero-padded channel number and the label, truncated and with
 * every byte outside ASCII letters, digits, '-' and '_' turned into '-'.
 */
#include "tools/songc/channel_labels.h"

#include <cstdio>

namespace vellamorn {

std::string channelFileName(int channel, const std::string& label) {
  char number[8];
  std::snprintf(number, sizeof number, "%02d", channel);
  std::string name = number;
  if (label.empty()) return name;
  name += '-';
  // Each byte of a multibyte UTF-8 letter becomes its own '-': 'é' gives two.
  for (const char c : label.substr(0, kMaxLabelCharacters)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
    name += safe ? c : '-';
  }
  return name;
}

}  // namespace vellamorn
