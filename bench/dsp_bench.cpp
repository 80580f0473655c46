// Costs of the DSP toolkit: the start-up builds of the shared tables and of
// wavetable sets, and the per-sample work of the half-band filters and the
// interpolating table read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "core/sample_buffer.h"
#include "dsp/half_band.h"
#include "dsp/interp_table.h"
#include "dsp/min_blep_table.h"
#include "dsp/random.h"
#include "dsp/spectrum.h"
#include "dsp/wave_table_set.h"
#include "engine/noise_streams.h"

namespace vellamorn {
namespace {

void BM_MinBlepTableBuild(benchmark::State& state) {
  MinBlepTable table{};
  for (auto _ : state) {
    table.build(16, 64);
    benchmark::DoNotOptimize(table.step);
  }
}
BENCHMARK(BM_MinBlepTableBuild)->Unit(benchmark::kMillisecond);

// Includes the 767-tap Parks-McClellan design of the prototype.
void BM_InterpTableBuild(benchmark::State& state) {
  for (auto _ : state) {
    InterpTable table{};
    table.build(12, 64);
    benchmark::DoNotOptimize(table.rows);
  }
}
BENCHMARK(BM_InterpTableBuild)->Unit(benchmark::kMillisecond);

// A sawtooth-like spectrum over half the base length, with scattered phases.
void BM_WaveTableSetBuild(benchmark::State& state) {
  const auto base = static_cast<std::int32_t>(state.range(0));
  WaveTableSet set{};
  set.init(base, 24);
  Spectrum spectrum(base / 2);
  std::uint32_t seed = randomSeed(1);
  for (std::int32_t i = 0; i < spectrum.count; ++i) {
    spectrum.magnitude[i] = 1.0 / (i + 1);
    spectrum.phase[i] = 3.14159 * drawBipolar(seed);
  }
  for (auto _ : state) {
    set.build(spectrum, 0.5f);
    benchmark::DoNotOptimize(set.levels[0]->samples);
  }
}
BENCHMARK(BM_WaveTableSetBuild)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveTableSetBuild)->Arg(1048576)->Unit(benchmark::kMillisecond);

void fillNoise(SampleBuffer& buffer) {
  std::uint32_t seed = randomSeed(2);
  for (int c = 0; c < buffer.channels; ++c)
    for (int j = 0; j < buffer.frames; ++j) buffer.data[c][j] = drawBipolar(seed);
}

HalfBand designedHalfBand() {
  HalfBand filter{};
  filter.design(0.25132741228718347, -80.0);
  filter.reset();
  return filter;
}

// One stereo block of 256 frames up to 512; items are input frames.
void BM_HalfBandUpsample(benchmark::State& state) {
  HalfBand filter = designedHalfBand();
  SampleBuffer in;
  in.init(2, 256);
  SampleBuffer out;
  out.init(2, 512);
  fillNoise(in);
  std::uint32_t denormalNoise = kDenormalNoiseSeed;
  for (auto _ : state) {
    filter.upsample(in, out, denormalNoise);
    benchmark::DoNotOptimize(out.data[0]);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_HalfBandUpsample);

// One stereo block of 512 frames down to 256; items are output frames.
void BM_HalfBandDownsample(benchmark::State& state) {
  HalfBand filter = designedHalfBand();
  SampleBuffer in;
  in.init(2, 512);
  SampleBuffer out;
  out.init(2, 256);
  fillNoise(in);
  for (auto _ : state) {
    filter.downsample(in, out);
    benchmark::DoNotOptimize(out.data[0]);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_HalfBandDownsample);

// 256 reads at a stepping fractional position, as an oscillator block does.
void BM_InterpTableRead(benchmark::State& state) {
  InterpTable table{};
  table.build(12, 64);
  std::vector<float> samples(1024 + 48);
  std::uint32_t seed = randomSeed(3);
  for (float& s : samples) s = drawBipolar(seed);
  const float* cycle = samples.data() + 24;
  double position = 0.0;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int j = 0; j < 256; ++j) {
      sum += table.read(cycle, position);
      position += 3.7183;
      if (position >= 1024.0) position -= 1024.0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_InterpTableRead);

}  // namespace
}  // namespace vellamorn
