#include "devices/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/devices/effect_rig.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

using testing::EffectRig;
using testing::impulse;
using testing::toDb;

struct ReverbRig : EffectRig<Reverb> {
  ReverbRig() : EffectRig<Reverb>(12) { connect(0, 1); }
  void set(int index, float value) { device->setParam(index, value); }
};

TEST(Reverb, LineLengthsFollowTheRoomAndItsSize) {
  struct Case {
    int room;
    float size;
    double lengths[4];
    std::int32_t longest;
  };
  // The shortest line is the time sound takes to cross the room at 330 m/s.
  const Case cases[] = {
      {0, 33.0f, {4410.0, 6972.65, 9780.06, 11998.29}, 11998},
      {1, 33.0f, {4410.0, 6259.55, 11564.34, 9878.84}, 11564},
      {0, 3.3f, {441.0, 697.27, 978.01, 1199.83}, 1199},
  };
  for (const Case& c : cases) {
    ReverbRig rig;
    rig.set(1, static_cast<float>(c.room));
    rig.set(3, c.size);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rig.device->lineLength(i), c.lengths[i], 0.01) << c.room << " " << i;
    // The tail is the longest line's whole samples.
    EXPECT_EQ(std::lround(rig.device->ownTailTime(rig.context) * 44100.0), c.longest);
    EXPECT_NEAR(rig.device->ownTailTime(rig.context), c.longest / 44100.0, 1e-7);
  }
  ReverbRig rig;
  rig.set(3, 33.0f);
  EXPECT_NEAR(rig.device->ownTailTime(rig.context), 0.272, 0.0005);
}

TEST(Reverb, FeedbackMatricesKeepTheirEnergyOrLeaveTheLinesApart) {
  // Matrices 0-15 are orthogonal, so they neither add nor lose energy;
  // 16 and 17 are plus and minus the identity.
  for (int m = 0; m < Reverb::kMatrixCount; ++m) {
    ReverbRig rig;
    rig.set(2, static_cast<float>(m));
    const auto& f = rig.device->feedbackMatrix();
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        double dot = 0.0;
        for (int i = 0; i < 4; ++i) dot += static_cast<double>(f[j][i]) * f[k][i];
        EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-6) << "matrix " << m << " rows " << j << ", " << k;
      }
    }
    if (m >= 16) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(f[j][j], m == 16 ? 1.0f : -1.0f);
    }
  }
}

// The gain of one pass through a line of `seconds` at `rate` dB per second:
// the level halves (about -6 dB) every -6 / rate seconds, the rate taken
// 0.01 dB/s further from 0 so that a rate of 0 rings for a long but finite
// time.
double passGain(double rate, double seconds) { return std::pow(2.0, -seconds / (-6.0 / (rate + 0.01))); }

// Reverb with the lines uncoupled (matrix 16), no read-point movement, the
// same decay for lows and highs, only the wet signal; 33 m in room 0.
ReverbRig* combRig(float decay, float inAngle, float outAngle) {
  auto* rig = new ReverbRig;
  rig->set(1, 0);
  rig->set(2, 16);
  rig->set(3, 33.0f);
  rig->set(4, decay);
  rig->set(5, decay);
  rig->set(8, inAngle);
  rig->set(9, outAngle);
  rig->set(10, -200.0f);
  return rig;
}

TEST(Reverb, EachLineIsFedAndHeardAtItsPanningAngle) {
  // An impulse on one side reaches line k with weight sin or cos of
  // (90 k + input angle) and is heard on the outputs with 0.5 sin and
  // 0.5 cos of (90 k + output angle), once per pass after floor(length)
  // frames.
  const std::size_t arrivals[4] = {4410, 6972, 9780, 11998};
  for (float inAngle : {0.0f, 30.0f, -45.0f}) {
    for (float outAngle : {0.0f, 60.0f}) {
      for (int side = 0; side < 2; ++side) {
        std::unique_ptr<ReverbRig> rig(combRig(-6.0f, inAngle, outAngle));
        (side == 0 ? rig->a->left : rig->a->right) = impulse(256);
        std::vector<float> right;
        const std::vector<float> left = rig->run(48, &right);
        for (int k = 0; k < 4; ++k) {
          const double rad = 3.141592653589793 / 180.0;
          const double in = side == 0 ? std::sin((90.0 * k + inAngle) * rad) : std::cos((90.0 * k + inAngle) * rad);
          const double gain = passGain(-6.0, rig->device->lineLength(k) / 44100.0);
          const double outL = 0.5 * std::sin((90.0 * k + outAngle) * rad);
          const double outR = 0.5 * std::cos((90.0 * k + outAngle) * rad);
          SCOPED_TRACE(::testing::Message() << "in " << inAngle << " out " << outAngle << " side " << side << " line " << k);
          EXPECT_NEAR(left[arrivals[k]], in * gain * outL, 1e-6);
          EXPECT_NEAR(right[arrivals[k]], in * gain * outR, 1e-6);
        }
      }
    }
  }
}

TEST(Reverb, EachPassLosesTheDecayRateTimesTheLineLength) {
  // Low and high decay alike: a pass through line 0 (0.1 s) loses a tenth of
  // the rate, whatever the rate. Line 0 is heard alone on the right with an
  // output angle of 0 until line 2 arrives at 9780 frames.
  for (float rate : {-6.0f, -35.1f, -60.0f}) {
    std::unique_ptr<ReverbRig> rig(combRig(rate, 0.0f, 0.0f));
    rig->a->right = impulse(256);
    std::vector<float> right;
    rig->run(40, &right);
    const double first = right[4410];
    const double second = right[8820];
    // Halving times stand for -6 dB, so the fall is within 0.4 % of the rate.
    EXPECT_NEAR(toDb(second / first), rate * 0.1, std::fabs(rate * 0.1) * 0.004) << rate;
    EXPECT_NEAR(first, 0.5 * std::pow(10.0, rate * 0.1 / 20.0), 1e-3);
  }
}

TEST(Reverb, HighsDieAtTheHighDecayRate) {
  // A burst at the Nyquist frequency passes the damping filter with the
  // high-frequency gain, a steady burst with the low one.
  struct Case {
    bool alternating;
    double perPassDb;  // decay rate x 0.1 s
  };
  for (const Case& c : {Case{false, -3.0}, Case{true, -12.0}}) {
    std::unique_ptr<ReverbRig> rig(combRig(-30.0f, 0.0f, 0.0f));
    rig->set(5, -120.0f);
    std::vector<float> burst(256 * 2, 0.0f);
    for (std::size_t n = 0; n < 256; ++n) burst[n] = (c.alternating && (n & 1)) ? -1.0f : 1.0f;
    rig->a->right = burst;
    std::vector<float> right;
    rig->run(40, &right);
    // Mid-burst, where the one-pole has settled.
    const double first = std::fabs(right[4410 + 128]);
    const double second = std::fabs(right[8820 + 128]);
    EXPECT_NEAR(toDb(second / first), c.perPassDb, 0.1) << c.alternating;
  }
}

// Energy of each `window` frames of x, dB.
std::vector<double> energyDb(const std::vector<float>& x, std::size_t window) {
  std::vector<double> e;
  for (std::size_t start = 0; start + window <= x.size(); start += window) {
    double sum = 1e-30;
    for (std::size_t n = start; n < start + window; ++n) sum += static_cast<double>(x[n]) * x[n];
    e.push_back(10.0 * std::log10(sum));
  }
  return e;
}

TEST(Reverb, ImpulseResponseEnergyFallsAtTheSetRate) {
  // A diffuse network (matrix 12) in a 20 m room: the least-squares slope of
  // the energy of 0.1 s windows over 0.2-1.5 s matches the decay rate.
  for (float rate : {-20.0f, -40.0f, -80.0f}) {
    ReverbRig rig;
    rig.set(1, 0);
    rig.set(2, 12);
    rig.set(3, 20.0f);
    rig.set(4, rate);
    rig.set(5, rate);
    rig.set(6, 0.5f);
    rig.set(7, 0.002f);
    rig.set(8, 20.0f);
    rig.set(9, 40.0f);
    rig.set(10, -200.0f);
    rig.a->left = impulse(256);
    const std::vector<float> out = rig.run(1600 * 44100 / 256 / 1000);
    const std::vector<double> e = energyDb(out, 4410);
    double st = 0, se = 0, stt = 0, ste = 0;
    int count = 0;
    for (std::size_t w = 2; w < 15; ++w) {
      const double t = w * 0.1;
      st += t;
      se += e[w];
      stt += t * t;
      ste += t * e[w];
      ++count;
    }
    const double slope = (count * ste - st * se) / (count * stt - st * st);
    EXPECT_NEAR(slope, rate, std::fabs(rate) * 0.05) << rate;
  }
}

TEST(Reverb, ChangingTheRoomEmptiesItAtTheNextBlock) {
  for (int parameter : {1, 2, 3}) {
    ReverbRig rig;
    rig.set(2, 12);
    rig.set(3, 10.0f);
    rig.set(4, -10.0f);
    rig.set(5, -10.0f);
    rig.set(10, -200.0f);
    rig.a->left = impulse(256);
    const std::vector<float> before = rig.run(20);
    double level = 0.0;
    for (std::size_t n = 4096; n < before.size(); ++n) level = std::max(level, std::fabs(double(before[n])));
    EXPECT_GT(level, 1e-3);
    rig.set(parameter, parameter == 1 ? 1.0f : parameter == 2 ? 13.0f : 10.0f);
    const std::vector<float> after = rig.run(20);
    for (float v : after) ASSERT_LT(std::fabs(v), 1e-12f) << "parameter " << parameter;
  }
}

TEST(Reverb, SizingAgainReplacesTheLinesWithEmptyOnes) {
  // The rig sized the lines once; sizing them again while the room rings
  // replaces them (the sanitizer build reports a leak or a double release
  // here), the ringing stops, and a new impulse comes back through the new
  // lines as it did through the old.
  std::unique_ptr<ReverbRig> rig(combRig(-6.0f, 0.0f, 0.0f));
  rig->a->right = impulse(256);
  std::vector<float> right;
  rig->run(40, &right);
  const double first = right[4410];
  EXPECT_GT(std::fabs(right[8820]), 0.1);  // line 0 rings on
  for (int sizing = 0; sizing < 2; ++sizing) {
    rig->device->setSampleRate(44100.0f);
    std::vector<float> emptied;
    rig->run(40, &emptied);
    for (float v : emptied) ASSERT_LT(std::fabs(v), 1e-12f) << sizing;
    rig->a->position = 0;
    right.clear();
    rig->run(40, &right);
    EXPECT_NEAR(right[4410], first, 1e-7) << sizing;
    EXPECT_NEAR(right[8820] / first, passGain(-6.0, rig->device->lineLength(0) / 44100.0), 1e-6) << sizing;
  }
}

TEST(Reverb, DryPathAndLevels) {
  // Wet at -200 dB leaves the dry input scaled by its level, sample for
  // sample.
  ReverbRig rig;
  rig.set(2, 12);
  rig.set(3, 10.0f);
  rig.set(10, -6.0f);
  rig.set(11, -200.0f);
  rig.a->left = testing::sine(440.0, 0.5, 1024);
  const std::vector<float> out = rig.run(4);
  for (std::size_t n = 0; n < 1024; n += 31) EXPECT_NEAR(out[n], rig.a->left[n] * 0.50118723, 1e-6);
}

// A burst of noise into rooms from 20 m to the largest size, decays from
// -20 to -120 dB/s, every kind of feedback matrix, and read points at rest,
// wandering fast and shallow, slow and deep, and as fast and deep as the
// declaration allows (the read point of a 50 m room then moves by more than
// a sample per frame, and each tap must still take the two samples around
// it, not extrapolate past them): the output stays finite and bounded, and
// dies away instead of growing.
TEST(Reverb, StaysBoundedAtTheEndsOfItsRanges) {
  const struct {
    int room;
    int matrix;
  } networks[] = {{0, 0}, {1, 8}, {0, 12}, {1, 16}, {0, 17}};
  const float sizes[] = {20.0f, 50.0f, kReverbParams[2].maximum};
  const struct {
    float low;
    float high;
  } decays[] = {{-20.0f, -20.0f}, {-60.0f, -60.0f}, {-120.0f, -120.0f}, {-120.0f, -20.0f}, {-20.0f, -120.0f}};
  const struct {
    float rate;
    float depth;
  } wanders[] = {{0.0f, 0.0f}, {5.0f, 0.01f}, {0.5f, 0.5f}, {kReverbParams[5].maximum, kReverbParams[6].maximum}};
  std::vector<float> burst(256);
  std::uint32_t seed = 1;
  for (float& x : burst) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  constexpr int kBlocks = 3 * 44100 / 256;
  constexpr std::size_t kLastHalfSecond = (kBlocks - 86) * 256;
  for (const auto& network : networks) {
    for (float size : sizes) {
      for (const auto& decay : decays) {
        for (const auto& wander : wanders) {
          SCOPED_TRACE(::testing::Message() << "room " << network.room << " matrix " << network.matrix << " size "
                                            << size << " decays " << decay.low << "/" << decay.high << " modRate "
                                            << wander.rate << " modDepth " << wander.depth);
          ReverbRig rig;
          rig.set(1, static_cast<float>(network.room));
          rig.set(2, static_cast<float>(network.matrix));
          rig.set(3, size);
          rig.set(4, decay.low);
          rig.set(5, decay.high);
          rig.set(6, wander.rate);
          rig.set(7, wander.depth);
          rig.set(8, 30.0f);
          rig.set(9, 45.0f);
          rig.set(10, kReverbParams[9].minimum);
          rig.set(11, kReverbParams[10].maximum);
          rig.a->left = burst;
          rig.a->right = burst;
          std::vector<float> right;
          const std::vector<float> left = rig.run(kBlocks, &right);
          float before = 0.0f;
          float last = 0.0f;
          for (const std::vector<float>& side : {std::cref(left), std::cref(right)}) {
            for (std::size_t n = 0; n < side.size(); ++n) {
              const float x = std::fabs(side[n]);
              ASSERT_TRUE(std::isfinite(x)) << "frame " << n;
              float& peak = n < kLastHalfSecond ? before : last;
              peak = std::max(peak, x);
            }
          }
          // Twelve dB of gain at most, where the input peaks at 0.5.
          EXPECT_LT(before, 2.0f);
          EXPECT_LT(last, 2.0f);
          // Where the lines make many passes in three seconds, the last half
          // second is quieter than anything before it.
          if (size <= 50.0f) {
            EXPECT_LE(last, before);
          }
        }
      }
    }
  }
}

// Settings with wandering read points, measured: those that ring up (a
// small room, slow highs in a room under 10 m, slow decays under the
// fastest, deepest wander of a 20 m room) do, and the song compiler warns
// of each; those it lets pass (the built-in song's reverbs, and settings at
// the edges of what it lets pass) stay bounded and die away. A noise burst
// peaking at 0.5 goes in, the wet signal alone comes out at 0 dB.
TEST(Reverb, RingsUpWhereTheSongCompilerWarnsAndDiesAwayWhereItDoesNot) {
  const struct {
    int room;
    int matrix;
    float size;
    float lowDecay;
    float highDecay;
    float modRate;
    float modDepth;
    bool ringsUp;
  } cases[] = {
      {0, 12, 2.0f, -120.0f, -120.0f, 5.0f, 0.0003f, true},
      {0, 16, 2.0f, -120.0f, -120.0f, 5.0f, 0.0003f, true},
      {0, 12, 3.0f, -5.0f, -10.0f, 5.0f, 0.01f, true},
      {0, 16, 5.0f, -5.0f, -10.0f, 2.0f, 0.5f, true},
      {0, 16, 8.0f, -120.0f, -37.5f, 5.0f, 0.0001f, true},
      {0, 12, 20.0f, -1.0f, -10.0f, 5.0f, 0.5f, true},
      {0, 12, 50.0f, -60.0f, -60.0f, 5.0f, 0.5f, false},
      {0, 3, 16.0f, -20.0f, -40.0f, 0.5f, 0.002f, false},
      {0, 12, 20.0f, -13.0f, -28.0f, 0.5f, 0.002f, false},
      {0, 12, 20.0f, -60.0f, -20.0f, 5.0f, 0.0003f, false},
      {0, 16, 8.0f, -120.0f, -113.0f, 5.0f, 0.0003f, false},
      {0, 17, 20.0f, -20.0f, -120.0f, 5.0f, 0.5f, false},
  };
  std::vector<float> burst(256);
  std::uint32_t seed = 1;
  for (float& x : burst) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  constexpr int kSecond = 172;  // blocks
  for (const auto& c : cases) {
    char settings[200];
    std::snprintf(settings, sizeof settings, "room %d  matrix %d  size %g  lowDecay %g  highDecay %g  modRate %g  "
                  "modDepth %g", c.room, c.matrix, c.size, c.lowDecay, c.highDecay, c.modRate, c.modDepth);
    SCOPED_TRACE(settings);
    const std::string source = std::string("tempo 120\nrows 16\npositions 1\ninstrument 0 x\n  voice 0 osc\n"
                                           "  voice 8 ampenv sustainGain -6\n    in 0 <- 0.0\n  voice 32 mixer\n"
                                           "    in 0 <- 8.0\n  channel 0 voicebus\n  channel 5 reverb ") +
                               settings + "\n    in 0 <- 0.0\n  channel 29 gain\n    in 0 <- 5.0\n";
    const CompileResult compiled = compileSong(source, "reverb.song");
    ASSERT_TRUE(compiled.ok) << compiled.error;
    EXPECT_EQ(!compiled.warnings.empty(), c.ringsUp);

    ReverbRig rig;
    rig.set(1, static_cast<float>(c.room));
    rig.set(2, static_cast<float>(c.matrix));
    rig.set(3, c.size);
    rig.set(4, c.lowDecay);
    rig.set(5, c.highDecay);
    rig.set(6, c.modRate);
    rig.set(7, c.modDepth);
    rig.set(8, 30.0f);
    rig.set(9, 45.0f);
    rig.set(10, kReverbParams[9].minimum);
    rig.set(11, 0.0f);
    rig.a->left = burst;
    rig.a->right = burst;
    // A ring-up passes 20 dB over the input within eight seconds (most
    // within two); a reverb that dies away is a tenth of its first second's
    // peak or less in the last half of four.
    float firstSecond = 0.0f;
    float lastHalfSecond = 0.0f;
    float peak = 0.0f;
    const int blocks = c.ringsUp ? 8 * kSecond : 4 * kSecond;
    for (int b = 0; b < blocks && std::isfinite(peak) && peak < 5.0f; ++b) {
      std::vector<float> right;
      const std::vector<float> left = rig.run(1, &right);
      for (const std::vector<float>& side : {std::cref(left), std::cref(right)}) {
        for (const float sample : side) {
          const float x = std::fabs(sample);
          peak = std::isfinite(x) ? std::max(peak, x) : x;
          if (b < kSecond) firstSecond = std::max(firstSecond, x);
          if (b >= blocks - kSecond / 2) lastHalfSecond = std::max(lastHalfSecond, x);
        }
      }
    }
    if (c.ringsUp) {
      EXPECT_FALSE(std::isfinite(peak) && peak < 5.0f) << "peak " << peak;
    } else {
      EXPECT_LT(peak, 2.0f);
      EXPECT_LT(lastHalfSecond, firstSecond / 10.0f);
    }
  }
}

// The four-lane loop against the one-line-at-a-time loop: the same output
// bits for both rooms, energy-keeping, diffuse and identity matrices, a
// read point swinging far both ways (carrying whole samples up and down),
// dry and wet together, and a different signal on each side.
TEST(Reverb, TheFourLaneLoopGivesThePlainLoopsBitsExactly) {
  const struct {
    int room;
    int matrix;
    float size;
    float modRate;
    float modDepth;
  } cases[] = {{0, 12, 20.0f, 0.5f, 0.002f}, {1, 3, 7.0f, 3.0f, 0.05f}, {0, 16, 2.0f, 9.0f, 0.2f},
               {1, 17, 40.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.matrix);
    std::vector<float> outputs[2][2];
    for (const bool plain : {false, true}) {
      ReverbRig rig;
      rig.device->usePlainLoop(plain);
      rig.set(1, static_cast<float>(c.room));
      rig.set(2, static_cast<float>(c.matrix));
      rig.set(3, c.size);
      rig.set(4, -30.0f);
      rig.set(5, -60.0f);
      rig.set(6, c.modRate);
      rig.set(7, c.modDepth);
      rig.set(8, 30.0f);
      rig.set(9, 70.0f);
      rig.set(10, -3.0f);
      rig.a->left = testing::sine(220.0, 0.5, 40 * 256);
      rig.a->right = testing::sine(3170.0, 0.25, 40 * 256);
      outputs[plain][0] = rig.run(60, &outputs[plain][1]);
    }
    for (int side = 0; side < 2; ++side) {
      ASSERT_EQ(outputs[0][side].size(), outputs[1][side].size());
      for (std::size_t n = 0; n < outputs[0][side].size(); ++n) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(outputs[0][side][n]), std::bit_cast<std::uint32_t>(outputs[1][side][n]))
            << side << " " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
