#include "song/song_credits.h"

namespace vellamorn {

std::string creditsText(const SongCredits& credits) {
  std::string text;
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

}  // namespace vellamorn
