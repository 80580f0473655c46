/*
 * Checks how creditsText lays out title, author and credits lines: the title in single quotes, "
 * by " only when both are present, then one newline-ended line per credits line, empty ones
 * included.
 */
#include "song/song_credits.h"

#include <gtest/gtest.h>

namespace vellamorn {
namespace {

TEST(SongCredits, TheConsoleTextHasTheTitleAndAuthorLineThenEachCreditsLine) {
  const struct {
    SongCredits credits;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"Vellamorn", "Tobrisk/Quennel", {}}, "'Vellamorn' by Tobrisk/Quennel\n"},
      {{"Vellamorn", "", {}}, "'Vellamorn'\n"},
      {{"", "Tobrisk/Quennel", {}}, "Tobrisk/Quennel\n"},
      {{"", "", {"only credits", ""}}, "only credits\n\n"},
      {{"T", "", {"", "x"}}, "'T'\n\nx\n"},
      {{"it's \"quoted\"", "A \\ B", {"\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa"}},
       "'it's \"quoted\"' by A \\ B\n\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa\n"},
  };
  // Quotes, backslashes and non-ASCII bytes come out unescaped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(creditsText(c.credits), c.text);
  }
}

}  // namespace
}  // namespace vellamorn
