#include "dsp/stage_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace vellamorn {
namespace {

constexpr int kBins = 256;

// The generators' draws, written out from their definition rather than
// taken from the synthesizer's helpers.
struct ReferenceLcg {
  explicit ReferenceLcg(std::int32_t seed) : state(396013555u - static_cast<std::uint32_t>(seed) * 1232114473u) {}
  float unipolar() {
    state = state * 1234567u + 890123u;
    const std::uint32_t bits = (state & 0x7FFFFFu) | 0x40000000u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return (v - 3.0f) * 0.5f + 0.5f;
  }
  std::uint32_t state;
};

struct Stage {
  int op;
  float a0, a1, a2;
};

// A chain with the given stages first and passes after them, set the way
// the oscillator's parameters 14-33 set it.
std::unique_ptr<StageChain> makeChain(const std::vector<Stage>& stages) {
  auto chain = std::make_unique<StageChain>();
  chain->init(kBins);
  for (int s = 0; s < static_cast<int>(stages.size()); ++s) {
    chain->setStageValue(4 * s, static_cast<float>(stages[s].op));
    chain->setStageValue(4 * s + 1, stages[s].a0);
    chain->setStageValue(4 * s + 2, stages[s].a1);
    chain->setStageValue(4 * s + 3, stages[s].a2);
  }
  return chain;
}

double gainOfDb(double db) { return std::pow(10.0, db / 20.0); }

TEST(StageChain, FivePassesReturnTheSilentBase) {
  const auto chain = makeChain({});
  const Spectrum* result = chain->run();
  EXPECT_EQ(result, &chain->base);
  for (int i = 0; i < kBins; ++i) {
    ASSERT_EQ(result->magnitude[i], 0.0);
    ASSERT_EQ(result->phase[i], 0.0);
  }
}

TEST(StageChain, ValuesAddressStagesInGroupsOfFour) {
  StageChain chain{};
  chain.init(4);
  chain.setStageValue(0, 9.7f);   // stage 0's operation, truncated
  chain.setStageValue(6, -2.5f);  // stage 1, argument 1
  chain.setStageValue(19, 4.0f);  // stage 4, argument 2
  EXPECT_EQ(chain.op[0], 9);
  EXPECT_EQ(chain.arg[1][1], -2.5f);
  EXPECT_EQ(chain.arg[4][2], 4.0f);
}

// Each operation on a silent spectrum, or on a flat one made by `raise`,
// against its closed form per bin.
TEST(StageChain, OperationsMatchTheirClosedForms) {
  struct Case {
    const char* name;
    std::vector<Stage> stages;
    std::function<double(int)> expected;
  };
  const double halfGain = gainOfDb(-6.0);
  const std::vector<Case> cases = {
      {"harmonic series", {{1, 0, 0, 0}}, [](int i) { return 1.0 / (i + 1); }},
      {"harmonic series from bin 2", {{1, 2, 0, 0}}, [](int i) { return i < 2 ? 0.0 : 1.0 / (i - 1); }},
      {"harmonic series at +6 dB", {{1, 0, 6, 0}}, [](int i) { return gainOfDb(6.0) / (i + 1); }},
      {"odd series", {{2, 0, 0, 0}}, [](int i) { return i % 2 ? 0.0 : 1.0 / (i + 1); }},
      {"third series from bin 1", {{3, 1, 0, 0}}, [](int i) { return (i >= 1 && (i - 1) % 3 == 0) ? 1.0 / i : 0.0; }},
      {"single bin 5 at -6 dB", {{4, 5, -6, 0}}, [=](int i) { return i == 5 ? halfGain : 0.0; }},
      {"raise from bin 3", {{10, 3, 0, 0}}, [](int i) { return i < 3 ? 0.0 : 1.0; }},
      {"keep every bin", {{10, 0, 0, 0}, {5, 0, 1, 0}}, [](int) { return 1.0; }},
      {"keep every 3rd from bin 2", {{10, 0, 0, 0}, {5, 2, 3, 0}},
       [](int i) { return (i < 2 || (i - 2) % 3 == 0) ? 1.0 : 0.0; }},
      {"drop every bin from 7", {{10, 0, 0, 0}, {6, 7, 1, 0}}, [](int i) { return i < 7 ? 1.0 : 0.0; }},
      {"drop every 4th from bin 1", {{10, 0, 0, 0}, {6, 1, 4, 0}},
       [](int i) { return (i >= 1 && (i - 1) % 4 == 0) ? 0.0 : 1.0; }},
      {"tilt -6 dB/octave from bin 3", {{10, 0, 0, 0}, {9, 3, -6, 0}},
       [](int i) { return i < 3 ? 1.0 : gainOfDb(-6.0 * std::log2((i + 1) / 4.0)); }},
      {"tilt +3 dB/octave from bin 0", {{10, 0, 0, 0}, {9, 0, 3, 0}},
       [](int i) { return gainOfDb(3.0 * std::log2(i + 1.0)); }},
      {"argument 2 is not read", {{1, 0, 0, 123}}, [](int i) { return 1.0 / (i + 1); }},
      // Settings no patch uses, kept harmless: unknown operations pass, a
      // negative start counts from bin 0, a period of 0 picks nothing and a
      // single bin beyond the spectrum is not added.
      {"operation 11 passes", {{10, 0, 0, 0}, {11, 0, 0, 0}, {-1, 0, 0, 0}}, [](int) { return 1.0; }},
      {"negative start", {{1, -3, 0, 0}}, [](int i) { return 1.0 / (i + 1); }},
      {"period 0", {{10, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}}, [](int) { return 1.0; }},
      {"single beyond the spectrum", {{4, 300, 0, 0}}, [](int) { return 0.0; }},
  };
  for (const Case& c : cases) {
    const auto chain = makeChain(c.stages);
    const Spectrum* result = chain->run();
    for (int i = 0; i < kBins; ++i) {
      const double want = c.expected(i);
      ASSERT_NEAR(result->magnitude[i], want, 1e-6 * std::max(1.0, want)) << c.name << ", bin " << i;
      ASSERT_EQ(result->phase[i], 0.0) << c.name << ", bin " << i;
    }
  }
}

TEST(StageChain, TiltByMinusSixDbHalvesTheBinOneOctaveAboveStart) {
  for (int start : {0, 1, 3, 10, 63}) {
    const auto chain = makeChain({{10, 0, 0, 0}, {9, static_cast<float>(start), -6, 0}});
    const Spectrum* result = chain->run();
    const int octaveUp = 2 * (start + 1) - 1;
    EXPECT_EQ(result->magnitude[start], 1.0) << start;
    EXPECT_NEAR(result->magnitude[octaveUp] / result->magnitude[start], 0.501187, 1e-6) << start;
  }
}

// Keeping every second harmonic of a sawtooth leaves a square wave's series:
// the same terms as the odd series, to the bit.
TEST(StageChain, EverySecondHarmonicOfTheSeriesIsTheOddSeries) {
  const auto keeping = makeChain({{1, 0, 0, 0}, {5, 0, 2, 0}});
  const auto oddSeries = makeChain({{2, 0, 0, 0}});
  const Spectrum* kept = keeping->run();
  const Spectrum* odd = oddSeries->run();
  for (int i = 0; i < kBins; ++i) ASSERT_EQ(kept->magnitude[i], odd->magnitude[i]) << i;
}

TEST(StageChain, RandomOperationsScaleEachBinByOneDrawInOrder) {
  for (int seed : {0, 1, 77}) {
    const auto scaling = makeChain({{10, 0, 0, 0}, {7, static_cast<float>(seed), 0, 0}});
    const auto levelling = makeChain({{10, 0, 0, 0}, {8, static_cast<float>(seed), -12, 0}});
    const Spectrum* scaled = scaling->run();
    const Spectrum* levelled = levelling->run();
    ReferenceLcg draws(seed);
    for (int i = 0; i < kBins; ++i) {
      const float u = draws.unipolar();
      ASSERT_EQ(scaled->magnitude[i], static_cast<double>(u)) << "seed " << seed << ", bin " << i;
      ASSERT_NEAR(levelled->magnitude[i], gainOfDb(u * -12.0), 1e-6) << "seed " << seed << ", bin " << i;
    }
  }
}

TEST(StageChain, EachStageKeepsItsOwnResult) {
  const auto chain = makeChain({{4, 0, 0, 0}, {4, 1, 0, 0}});
  const Spectrum* result = chain->run();
  EXPECT_EQ(result, &chain->out[1]);
  EXPECT_EQ(chain->out[0].magnitude[1], 0.0);
  EXPECT_EQ(result->magnitude[0], 1.0);
  EXPECT_EQ(result->magnitude[1], 1.0);
  // Running again starts from the base, not from the previous result.
  EXPECT_EQ(chain->run()->magnitude[0], 1.0);
}

}  // namespace
}  // namespace vellamorn
