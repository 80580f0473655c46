// The checks every program's numeric options share, and the nearest option
// name offered for one a program does not have.
#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellamorn {
namespace {

TEST(NumberIn, TakesDecimalNumbersInTheRangeOnly) {
  const NumberRange gain{-200.0, 60.0};
  const NumberRange threads{1.0, 64.0, true};
  const NumberRange minutes{0.0, 10000.0, false, true};
  struct Case {
    const char* text;
    NumberRange range;
    bool taken;
  } const cases[] = {
      {"-3", gain, true},      {"+3", gain, true},       {"0.5", gain, true},    {"-200", gain, true},
      {"60", gain, true},      {"1e1", gain, true},      {"60.001", gain, false}, {"-201", gain, false},
      {"abc", gain, false},    {"", gain, false},        {"3 ", gain, false},    {" 3", gain, false},
      {"3dB", gain, false},    {"nan", gain, false},     {"inf", gain, false},   {"0x10", gain, false},
      {"4", threads, true},    {"1.5", threads, false},  {"0", threads, false},  {"65", threads, false},
      {"0", minutes, false},   {"0.01", minutes, true},  {"10000", minutes, true},
  };
  for (const Case& c : cases) EXPECT_EQ(numberIn(c.text, c.range), c.taken) << c.text;
}

TEST(NearestName, OffersAnOptionOnlyForASlipOfTheFingers) {
  const std::vector<std::string> names = {"--start", "--end", "--gain", "--raw", "--song", "--stems", "-q", "--quiet"};
  struct Case {
    const char* name;
    const char* nearest;
  } const cases[] = {
      {"--strat", "--start"},  // two letters swapped: one slip
      {"--gian", "--gain"},
      {"--stem", "--stems"},
      {"--ned", "--end"},
      {"--rate", ""},  // two edits in four letters: another word
      {"--volume", ""},
      {"--quite", "--quiet"},
      {"-x", ""},  // one letter: anything is one slip away
  };
  for (const Case& c : cases) EXPECT_EQ(nearestName(c.name, names), c.nearest) << c.name;
}

}  // namespace
}  // namespace vellamorn
