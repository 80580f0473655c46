// How long each channel effect takes for one block at settings like the
// song's, fed by a noisy stereo source, with one modulator of four control
// points a block on the parameters that the song modulates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/bench_support.h"
#include "core/memory.h"
#include "devices/chorus.h"
#include "devices/reverb.h"
#include "devices/ring_modulator.h"
#include "devices/shelving_eq.h"
#include "devices/stereo_delay.h"
#include "devices/waveshaper.h"
#include "dsp/random.h"
#include "engine/channel.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {
namespace {

// Stereo noise at 0.3 times the bipolar draw, filling both channels of output 0 for all 256 frames
// of each block.
class BenchNoise final : public Device {
 public:
  explicit BenchNoise(const DeviceSetup& setup) : Device(setup) {}
  void render(const BlockContext&) override {
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j) output(0).data[c][j] = 0.3f * drawBipolar(state);
  }
  // Seeded once per instance and advanced by every draw, so each block continues the sequence
  // instead of repeating the last one.
  std::uint32_t state = randomSeed(3);
};

// Differs from kBenchModulatorDevice's description only in its name and its second field.
inline constexpr DeviceInfo kBenchNoiseDevice{"benchnoise", false, 0, false, true, 0, 1, {}, {}, nullptr};

// Four control points a block, slowly moving.
class BenchModulator final : public Device {
 public:
  // A control step of 64 frames gives 256 / 64 = 4 control points per block, which render writes
  // into data[0][0..3].
  explicit BenchModulator(const DeviceSetup& setup) : Device(setup) { output(0).setControlStep(64.0f); }
  void render(const BlockContext&) override {
    // count advances by 4 per block, and endValue takes the next point's value: the first block
    // writes sin(0.00) to sin(0.03) and ends on sin(0.04), which is the next block's first point,
    // so the curve runs on across block boundaries.
    for (int k = 0; k < 4; ++k) output(0).data[0][k] = std::sin(0.01f * static_cast<float>(count++));
    output(0).endValue = std::sin(0.01f * static_cast<float>(count));
  }
  int count = 0;
};

inline constexpr DeviceInfo kBenchModulatorDevice{"benchmod", true, 0, false, true, 0, 1, {}, {}, nullptr};

// A parameter index passed to setParam, with the value it gets.
struct Param {
  std::int32_t index;
  float value;
};
// An index into the effect's groups, and the amount of the route added to that group.
struct Route {
  std::int32_t group;
  float amount;
};

// The effect at channel level in slot 5 of a channel's audio list, at the
// song's tempo.
template <class T>
void runEffect(benchmark::State& state, const DeviceInfo& info, std::initializer_list<Param> params,
               std::initializer_list<Route> routes, bool secondInput = false) {
  // The channel supplies the modulator list the routes read from; the context runs at 427 / 60,
  // about 7.12 beats per second.
  Channel* channel = benchChannel();
  const BlockContext context = benchContext(427.0f / 60.0f);
  // A standalone list laid out as the channel's audio list holds the source in slot 1 and the
  // effect in slot 5, the same slots their setups are given.
  DeviceList list(kChannelAudioLayout.capacity);
  list.setLayout(kChannelAudioLayout);
  auto* source = new BenchNoise(benchSetup(kBenchNoiseDevice, 1, false));
  list.place(1, source);
  auto* modulator = new BenchModulator(benchSetup(kBenchModulatorDevice, 0, false));
  // Each route below is applied against the channel's modulator list, where this modulator sits in
  // slot 0.
  channel->modulators().place(0, modulator);
  T* effect = new T(benchSetup(info, 5, false));
  effect->setSampleRate(44100.0f);
  list.place(5, effect);
  // Source output 0 feeds input 0 and, with secondInput, input 1 too, so both inputs carry the
  // same noise.
  effect->connectInput(0, source, 0);
  if (secondInput) effect->connectInput(1, source, 0);
  for (const Param& p : params) effect->setParam(p.index, p.value);
  for (const Route& r : routes) {
    RouteCommand add{RouteCommand::Add, 0, 2000000, 0, r.amount};
    applyRouteToGroup(effect->group(r.group), add, channel->modulators());
  }
  // Modulator, source, then effect, so the effect reads outputs made in the same block. 100 blocks
  // are 25600 frames, about 0.58 s at 44100 Hz.
  for (int k = 0; k < 100; ++k) {  // past the first-block set-up
    modulator->render(context);
    source->render(context);
    effect->render(context);
  }
  // Each timed block keeps the warm-up order and includes the source and modulator, whose own cost
  // BM_EffectInputsOnly gives.
  for (auto _ : state) {
    modulator->render(context);
    source->render(context);
    effect->render(context);
    benchmark::DoNotOptimize(effect->output(0).data[0][0]);
  }
}

// What the source and the modulator cost per block, included in every case
// below.
void BM_EffectInputsOnly(benchmark::State& state) {
  // The same two inputs with the same setups, but no channel, list or effect, and nothing
  // connected.
  const BlockContext context = benchContext(427.0f / 60.0f);
  auto* source = new BenchNoise(benchSetup(kBenchNoiseDevice, 1, false));
  auto* modulator = new BenchModulator(benchSetup(kBenchModulatorDevice, 0, false));
  for (auto _ : state) {
    modulator->render(context);
    source->render(context);
    benchmark::DoNotOptimize(source->output(0).data[0][0]);
  }
}
BENCHMARK(BM_EffectInputsOnly);

void BM_StereoDelayBlock(benchmark::State& state) {
  runEffect<StereoDelay>(state, kStereoDelayDevice, {{1, 9}, {3, -12}, {4, 0}, {5, -8}, {6, 2}}, {{0, 0.002f}});
}
BENCHMARK(BM_StereoDelayBlock);

void BM_ReverbBlock(benchmark::State& state) {
  runEffect<Reverb>(state, kReverbDevice,
                    {{1, 1}, {2, 7}, {3, 25}, {4, -20}, {5, -45}, {6, 0.3f}, {7, 0.003f}, {8, 30}, {9, 10}, {11, -10}},
                    {});
}
BENCHMARK(BM_ReverbBlock);

void BM_ChorusBlock(benchmark::State& state) {
  runEffect<Chorus>(state, kChorusDevice,
                    {{1, 4}, {2, 0.015f}, {3, 0.004f}, {4, 0.6f}, {5, 1}, {6, 0.5f}, {7, 0.1f}, {9, -9}},
                    {{0, 0.003f}});
}
BENCHMARK(BM_ChorusBlock);

void BM_ShelvingEqBlock(benchmark::State& state) {
  runEffect<ShelvingEq>(state, kShelvingEqDevice, {{1, 4}, {2, -3}}, {{0, 6}});
}
BENCHMARK(BM_ShelvingEqBlock);

void BM_WaveshaperBlock(benchmark::State& state) {
  // range(0) becomes parameter 1, so each Arg of 0, 1 and 2 runs the effect with that value.
  runEffect<Waveshaper>(state, kWaveshaperDevice, {{1, static_cast<float>(state.range(0))}, {2, 9}, {3, -6}, {4, 0.5f}}, {{0, 6}});
}
BENCHMARK(BM_WaveshaperBlock)->Arg(0)->Arg(1)->Arg(2);

void BM_RingModulatorBlock(benchmark::State& state) {
  // This is the only case that passes secondInput.
  runEffect<RingModulator>(state, kRingModulatorDevice, {{1, -12}, {2, 0}, {3, -6}}, {{0, 10}}, true);
}
BENCHMARK(BM_RingModulatorBlock);

}  // namespace
}  // namespace vellamorn
