/*
 * Checks how the render tool decides which channels are heard and how it reads channels named on
 * the command line, with channel sets as bit masks built by ch. heardChannels folds a mute mask
 * and a solo mask into one. parseChannelList turns comma-separated numbers, labels and stem names
 * into a mask, or fails with an error that lists the channels there are. The last test compiles a
 * small song and reads back which channels carry instruments and how each is named.
 */
#include "tools/render/channel_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

// Bit c alone, so ch(13) is 8192 and a set of channels is an OR of these.
constexpr std::uint32_t ch(int c) { return std::uint32_t{1} << c; }

// The expected rule: with no solo, every channel but the muted ones; with solos, the soloed
// channels minus the muted ones, so a mute always wins.
TEST(HeardChannels, MutesAndSolosCombine) {
  struct Case {
    std::uint32_t muted;
    std::uint32_t soloed;
    std::uint32_t heard;
  };
  const Case cases[] = {
      {0, 0, kAllChannels},                                  // nothing asked: everything
      {ch(3), 0, kAllChannels & ~ch(3)},                     // one muted
      {ch(0) | ch(13), 0, kAllChannels & ~(ch(0) | ch(13))},  // the first and the last muted
      {0, ch(5), ch(5)},                                     // one soloed
      {0, ch(1) | ch(4) | ch(9), ch(1) | ch(4) | ch(9)},     // several soloed: all of them
      {ch(4), ch(1) | ch(4), ch(1)},                         // a mute wins over a solo
      {ch(2), ch(1) | ch(4), ch(1) | ch(4)},                 // a mute outside the solos changes nothing
      {ch(1), ch(1), 0},                                     // the only solo muted: silence
      {kAllChannels, 0, 0},                                  // everything muted
      {0, kAllChannels, kAllChannels},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heardChannels(c.muted, c.soloed), c.heard) << c.muted << " " << c.soloed;
  }
}

// An entry matches a number, a label in any case, or a stem name such as 09-snare-2 (two-digit
// number, dash, label with spaces as dashes); repeats merge since the result is a mask.
TEST(ChannelList, NamesByNumberLabelAndStemName) {
  ChannelLabels labels;
  labels[0] = "bass";
  labels[1] = "pad";
  labels[4] = "perc";
  labels[7] = "perc";
  labels[9] = "snare 2";
  struct Case {
    const char* text;
    std::uint32_t channels;
  };
  const Case cases[] = {
      {"0", ch(0)},
      {"13", ch(13)},
      {"07", ch(7)},
      {"bass", ch(0)},
      {"BASS", ch(0)},
      {"00-bass", ch(0)},
      {"perc", ch(4) | ch(7)},      // a shared label names every channel that has it
      {"snare 2", ch(9)},
      {"09-snare-2", ch(9)},        // the stem's name
      {"03", ch(3)},                // a channel without a label, by number
      {"bass,2, pad ", ch(0) | ch(1) | ch(2)},
      {"1,1,pad", ch(1)},
  };
  // Shared by all cases, so the last check catches any success that writes an error.
  std::string error;
  for (const Case& c : cases) {
    const std::optional<std::uint32_t> parsed = parseChannelList(c.text, labels, error);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << error;
    EXPECT_EQ(*parsed, c.channels) << c.text;
    EXPECT_EQ(error, "");
  }
}

// Refused: numbers past 13, three digits, unknown names, empty entries from stray commas or empty
// text, and a sign.
TEST(ChannelList, ANameOfNoChannelIsRefusedWithTheChannelsThereAre) {
  ChannelLabels labels;
  labels[0] = "bass";
  labels[2] = "arp";
  std::string error;
  for (const char* text : {"14", "99", "003", "drums", "bass,", ",bass", "", "bass,,arp", "-1"}) {
    EXPECT_FALSE(parseChannelList(text, labels, error).has_value()) << text;
    EXPECT_NE(error.find("(channels are 0-13; 0 bass, 2 arp)"), std::string::npos) << text << ": " << error;
  }
  EXPECT_FALSE(parseChannelList("drums", labels, error).has_value());
  EXPECT_EQ(error, "'drums' names no channel (channels are 0-13; 0 bass, 2 arp)");
  EXPECT_FALSE(parseChannelList("bass,,arp", labels, error).has_value());
  EXPECT_EQ(error, "an empty channel name (channels are 0-13; 0 bass, 2 arp)");
  // With no labels the suffix gives the range alone.
  EXPECT_FALSE(parseChannelList("x", ChannelLabels{}, error).has_value());
  EXPECT_EQ(error, "'x' names no channel (channels are 0-13)");
}

}  // namespace
}  // namespace vellamorn

namespace vellamorn {
namespace {

// Instruments only on channels 0, 3 and 13 give the mask 1 + 8 + 8192 = 8201; a channel with an
// instrument is named with its instrument's name in parentheses, one without by its number only.
TEST(ChannelsWithInstruments, AreTheChannelsTheSourceBuilds) {
  // Instruments on channels 0, 3 and 13 only.
  std::string source = "tempo 120\nrows 4\n";
  for (int c : {0, 3, 13}) {
    source += "instrument " + std::to_string(c) + " i" + std::to_string(c) +
              "\n  voice 0 osc\n  voice 32 mixer\n    in 0 <- 0.0\n  channel 0 voicebus\n  channel 29 gain\n"
              "    in 0 <- 0.0\n";
  }
  source += "track 0\n  order 1\n  pattern 1\n    0 C-4\n    2 off C-4\n";
  const CompileResult song = compileSong(source, "three.song");
  ASSERT_TRUE(song.ok) << song.error;
  EXPECT_EQ(instrumentChannels(song.image.patch()), (1u << 0) | (1u << 3) | (1u << 13));
  EXPECT_EQ(channelName(3, song.channelLabels), "channel 3 (i3)");
  EXPECT_EQ(channelName(5, song.channelLabels), "channel 5");
}

}  // namespace
}  // namespace vellamorn
