#include "devices/shelving_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/modulation.h"
#include "tests/devices/effect_rig.h"

namespace vellamorn {
namespace {

using testing::EffectRig;
using testing::kPi;
using testing::toDb;

struct EqRig : EffectRig<ShelvingEq> {
  EqRig(float lowDb, float highDb) : EffectRig<ShelvingEq>(13) {
    connect(0, 1);
    device->setParam(1, lowDb);
    device->setParam(2, highDb);
  }
};

// The analog shelves the equaliser maps to the digital domain, as magnitudes
// at the digital frequency `hz`: a second-order Butterworth-shaped shelf with
// gain V on its own side, the frequency axis prewarped so that the corner
// lands on `cornerHz`.
double analogShelf(double hz, double cornerHz, double db, bool low) {
  const double v = std::pow(10.0, db / 20.0);
  const double w = std::tan(kPi * hz / 44100.0) / std::tan(kPi * cornerHz / 44100.0);
  const std::complex<double> s(0.0, w);
  const std::complex<double> one(1.0, 0.0);
  // A cut is the inverse of the boost of the same size.
  const double g = db >= 0.0 ? v : 1.0 / v;
  std::complex<double> h;
  if (low) {
    h = (s * s + std::sqrt(2.0 * g) * s + g) / (s * s + std::sqrt(2.0) * s + one);
  } else {
    h = (g * s * s + std::sqrt(2.0 * g) * s + one) / (s * s + std::sqrt(2.0) * s + one);
  }
  return db >= 0.0 ? std::abs(h) : 1.0 / std::abs(h);
}

// |H| at `hz` from the impulse response, which has died away within 16384
// frames.
double measuredGain(const std::vector<float>& h, double hz) {
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < h.size(); ++n) {
    sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(n) / 44100.0);
  }
  return std::abs(sum);
}

TEST(ShelvingEq, ShelvesFollowTheirAnalyticResponse) {
  struct Case {
    float low, high;
    double at0, atNyquist;  // the gains the shelves are known for
  };
  const Case cases[] = {
      {6.0f, 0.0f, 1.9953, 1.0},   {0.0f, -6.0f, 1.0, 0.5012},   {-6.0f, 0.0f, 0.5012, 1.0},
      {0.0f, 6.0f, 1.0, 1.9953},   {12.0f, -9.0f, 3.9811, 0.3548}, {0.0f, 0.0f, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "low " << c.low << " high " << c.high);
    EqRig rig(c.low, c.high);
    rig.a->left = testing::impulse(256);
    const std::vector<float> h = rig.run(64);
    EXPECT_NEAR(measuredGain(h, 0.0), c.at0, 1e-4);
    EXPECT_NEAR(measuredGain(h, 22050.0), c.atNyquist, 1e-4);
    for (double hz : {50.0, 200.0, 400.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
      const double expected = analogShelf(hz, 400.0, c.low, true) * analogShelf(hz, 4000.0, c.high, false);
      EXPECT_NEAR(toDb(measuredGain(h, hz)), toDb(expected), 0.001) << hz << " Hz";
    }
  }
}

TEST(ShelvingEq, ACutUndoesTheBoostOfTheSameSize) {
  for (float db : {3.0f, 9.0f, 18.0f}) {
    EqRig rig(db, db);
    auto* cut = testing::putDevice<ShelvingEq>(rig.list, 6, kShelvingEqDevice, false);
    cut->setParam(1, -db);
    cut->setParam(2, -db);
    rig.list.connect(testing::connectCommand(1, 5, 0, 6, 0));
    rig.a->left = testing::sine(300.0, 0.3, 4096);
    rig.a->right = testing::sine(7000.0, 0.3, 4096);
    for (int block = 0; block < 16; ++block) {
      rig.list.renderAll(rig.context);
      for (int c = 0; c < 2; ++c) {
        const std::vector<float>& x = c == 0 ? rig.a->left : rig.a->right;
        for (int j = 0; j < 256; ++j) ASSERT_NEAR(cut->output(0).data[c][j], x[block * 256 + j], 2e-5) << db;
      }
    }
  }
}

TEST(ShelvingEq, ModulatedGainGlidesToItsTarget) {
  // A modulator moving the low shelf from 0 to +12 dB over one block: the
  // next blocks pass a low tone at the +12 dB gain.
  EqRig rig(0.0f, 0.0f);
  DeviceList modulators{kChannelModulatorLayout.capacity};
  modulators.setLayout(kChannelModulatorLayout);
  auto* mod = testing::putDevice<testing::TestModulator>(modulators, 0, testing::TestModulator::info(), false, 4);
  for (int k = 0; k < 4; ++k) mod->values[k] = 0.25f * k;
  mod->endValue = 1.0f;
  mod->publish();
  applyRouteToGroup(rig.device->group(0), testing::addRoute(1005001, 2000000, 12.0f), modulators);
  rig.a->left = testing::sine(40.0, 0.1, 256 * 80);
  rig.run(1);
  for (int k = 0; k < 4; ++k) mod->values[k] = 1.0f;
  mod->publish();
  const std::vector<float> out = rig.run(79);
  const double gain = std::abs(testing::toneAt(out, 40.0, 256 * 40, 44100 / 40 * 8)) / 0.1;
  EXPECT_NEAR(toDb(gain), toDb(analogShelf(40.0, 400.0, 12.0, true)), 0.01);
}

TEST(ShelvingEq, UnpluggedIsSilentAndNotSounding) {
  EqRig rig(6.0f, 6.0f);
  rig.disconnect(0);
  rig.device->output(0).data[1][9] = 1.0f;
  rig.list.renderAll(rig.context);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 256; ++j) ASSERT_EQ(rig.device->output(0).data[c][j], 0.0f);
  EXPECT_FALSE(rig.device->isSounding(true));
}

}  // namespace
}  // namespace vellamorn
