// Suggestions for a misspelt name: the nearest known names within a third of
// the word's length in edits, closest first, none when nothing is near.
#include "tools/songc/nearest_names.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace vellamorn {
namespace {

constexpr std::string_view kDevices[] = {"osc", "filter", "ampenv", "mixer", "voicebus", "gain", "panner",
                                         "splitter", "width", "spectral", "lfo", "envmod", "samplehold"};

TEST(NearestNames, SuggestsTheClosestNamesAndNothingFarOff) {
  const struct {
    const char* word;
    std::vector<std::string_view> names;
  } cases[] = {
      {"spectal", {"spectral"}},      // a letter left out
      {"spectrall", {"spectral"}},    // one too many
      {"fitler", {"filter"}},         // two letters swapped count as one edit
      {"Filter", {"filter"}},         // case is ignored
      {"gian", {"gain"}},
      {"mixr", {"mixer"}},
      {"lfp", {"lfo"}},               // short words: one edit
      {"osx", {"osc"}},
      {"panr", {}},                   // two edits in a four-letter word: too far
      {"xyz", {}},
      {"oscillator", {}},
      {"sampelhodl", {"samplehold"}},  // two swaps in ten letters
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(nearestNames(c.word, kDevices), c.names);
  }
}

TEST(NearestNames, ClosestComeFirstAndAtMostThree) {
  constexpr std::string_view known[] = {"gain3", "gain0", "gain", "gain1", "gain2"};
  EXPECT_EQ(nearestNames("gain", known), (std::vector<std::string_view>{"gain", "gain3", "gain0"}));
  EXPECT_EQ(didYouMean("gian", known), "; did you mean 'gain'?");
  EXPECT_EQ(didYouMean("gain4", known), "; did you mean 'gain3', 'gain0' or 'gain'?");
  EXPECT_EQ(didYouMean("reverb", known), "");
}

TEST(NearestNames, QuotedListJoinsTheLastWithOr) {
  constexpr std::string_view three[] = {"saw", "pulse", "noise"};
  EXPECT_EQ(quotedList(three), "'saw', 'pulse' or 'noise'");
  EXPECT_EQ(quotedList(std::span(three).first(1)), "'saw'");
  EXPECT_EQ(quotedList({}), "");
}

}  // namespace
}  // namespace vellamorn
