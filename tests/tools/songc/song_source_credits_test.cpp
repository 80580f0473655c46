// The song source names the credits the player prints: the two must not
// drift apart.
#include <gtest/gtest.h>

#include "host/console.h"
#include "song/song_credits.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

TEST(SongSourceCredits, TheSongsSourceGivesThePlayersCreditsText) {
  const CompileResult r = compileSongFile(VELLAMORN_SOURCE_DIR "/song/vellamorn.song");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(creditsText(r.image.credits), kCreditsText);
}

}  // namespace
}  // namespace vellamorn
