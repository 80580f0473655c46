// The renderer's --mute and --solo against its own stems, channel by channel
// on the starter song: a soloed channel is exactly its stem, a muted one
// leaves the mix less its stem (up to the truncation of each to 16 bits),
// and both leave every other channel sounding as in the whole mix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/songc/channel_labels.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;
using e2e::run;

const fs::path kStarter = fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path() / "examples" / "starter.song";

std::vector<std::int16_t> samples(const fs::path& raw) {
  const std::string bytes = readFile(raw);
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

TEST(RenderChannels, ASoloIsTheStemAndAMuteIsTheMixWithoutIt) {
  const fs::path dir = e2e::scratchDir();
  // Two of the four positions: every instrument has come in by then.
  const std::string render = quoted(VELLAMORN_RENDER) + " --quiet --raw --end 2 --song " + quoted(kStarter.string());
  ASSERT_EQ(run(render + " --stems " + quoted((dir / "stems").string()) + " " + quoted((dir / "mix.raw").string())), 0);
  const std::vector<std::int16_t> mix = samples(dir / "mix.raw");
  const CompileResult song = compileSongFile(kStarter.string());
  ASSERT_TRUE(song.ok) << song.error;

  struct Case {
    int channel;
    std::string name;  // as the options take it
  };
  const Case cases[] = {{0, "0"}, {1, "pad"}, {2, "02-arp"}, {3, "HAT"}, {4, "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> stem =
        samples(dir / "stems" / (channelFileName(c.channel, song.channelLabels[c.channel]) + ".raw"));
    ASSERT_EQ(stem.size(), mix.size());
    const fs::path solo = dir / ("solo-" + std::to_string(c.channel) + ".raw");
    const fs::path mute = dir / ("mute-" + std::to_string(c.channel) + ".raw");
    ASSERT_EQ(run(render + " --solo " + quoted(c.name) + " " + quoted(solo.string())), 0);
    ASSERT_EQ(run(render + " --mute " + quoted(c.name) + " --stems " + quoted((dir / "muted-stems").string()) + " " +
                  quoted(mute.string())),
              0);
    EXPECT_TRUE(samples(solo) == stem);
    const std::vector<std::int16_t> muted = samples(mute);
    ASSERT_EQ(muted.size(), mix.size());
    int worst = 0;
    std::size_t heard = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      worst = std::max(worst, std::abs(int(mix[i]) - int(muted[i]) - int(stem[i])));
      heard += stem[i] != 0;
    }
    // Each of the three was truncated to 16 bits on its own.
    EXPECT_LE(worst, 2);
    EXPECT_GT(heard, mix.size() / 10) << "the channel is heard in the mix";
    // The muted channel contributes nothing, so it has no stem; the others keep theirs.
    for (int other = 0; other < 5; ++other) {
      EXPECT_EQ(fs::exists(dir / "muted-stems" / (channelFileName(other, song.channelLabels[other]) + ".raw")),
                other != c.channel)
          << other;
    }
    fs::remove_all(dir / "muted-stems");
  }
  // Muting one channel is soloing all the others.
  ASSERT_EQ(run(render + " --solo bass,pad,hat,kick " + quoted((dir / "solo-others.raw").string())), 0);
  EXPECT_TRUE(samples(dir / "solo-others.raw") == samples(dir / "mute-2.raw"));
  // A name the song does not have is a usage mistake, with the channels it has.
  ASSERT_EQ(run(render + " --mute drums " + quoted((dir / "x.raw").string()) + " 2>" +
                quoted((dir / "err.txt").string())),
            2);
  EXPECT_EQ(readFile(dir / "err.txt"),
            "vellamorn-render: --mute: 'drums' names no channel (channels are 0-13; 0 bass, 1 pad, 2 arp, 3 hat, "
            "4 kick) (see --help)\n");
  EXPECT_FALSE(fs::exists(dir / "x.raw"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
