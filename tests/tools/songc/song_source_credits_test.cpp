// The song source names the credits the player prints: the two must not
// drift apart.
#include <gtest/gtest.h>

#include "host/console.h"
#include "song/song_credits.h"
#include "tools/songc/song_compiler.h"
#include "tools/songc/song_printer.h"

namespace vellamorn {
namespace {

TEST(SongSourceCredits, TheSongsSourceGivesThePlayersCreditsText) {
  const CompileResult r = compileSongFile(VELLAMORN_SOURCE_DIR "/song/vellamorn.song");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(creditsText(r.image.credits), kCreditsText);
  // And --dump keeps them with the tables.
  const std::string printed = printSong(r.image);
  const CompileResult again = compileSong(printed, "dump");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(sameTables(r.image, again.image));
  EXPECT_EQ(creditsText(again.image.credits), kCreditsText);
}

}  // namespace
}  // namespace vellamorn
