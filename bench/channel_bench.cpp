// How long one channel takes per block: 32 sounding voices, each a source
// into the four-input mixer, summed through the voice bus and the gain stage.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/memory.h"
#include "engine/channel.h"
#include "engine/device.h"
#include "engine/param_address.h"
#include "engine/voice.h"

namespace vellamorn {
namespace {

// A constant stereo source standing in for an oscillator.
class BenchSource final : public Device {
 public:
  explicit BenchSource(const DeviceSetup& setup) : Device(setup) {}
  void render(const BlockContext&) override {
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j) output(0).data[c][j] = (j & 1) ? 0.1f : -0.1f;
  }
  bool isSelfEnding() override { return false; }
};

inline constexpr DeviceInfo kBenchSourceDevice{"benchsource", false, 0, true, false, 0, 1, {}, {}, nullptr};

void BM_ChannelBlock(benchmark::State& state) {
  const int voicesPlaying = static_cast<int>(state.range(0));
  Channel* channel = benchChannel();
  channel->pushDevice(deviceCommand(kChannelAudioScope, DeviceCommand::OpCreate, 4, 0));
  channel->pushDevice(deviceCommand(kChannelAudioScope, DeviceCommand::OpCreate, 5, 29));
  channel->pushDevice(deviceCommand(kChannelAudioScope, DeviceCommand::OpConnect, 0, 0, 29, 0));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, DeviceCommand::OpCreate, 3, 32));
  channel->executeCommands();
  for (std::int32_t i = 0; i < Channel::kVoiceCount; ++i) {
    Device* source = new BenchSource(benchSetup(kBenchSourceDevice, 0, true, i == 0));
    source->setSampleRate(44100.0f);
    channel->voice(i).audioDevices().place(0, source);
  }
  channel->pushDevice(deviceCommand(kVoiceAudioScope, DeviceCommand::OpConnect, 0, 0, 32, 0));
  channel->executeCommands();
  channel->finishPatch();
  for (int n = 0; n < voicesPlaying; ++n) channel->pushNoteOn(40 + n, 100);

  SampleBuffer mix;
  mix.init(2, 256);
  for (auto _ : state) {
    mix.clear();
    channel->render(mix);
    benchmark::DoNotOptimize(mix.data[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ChannelBlock)->Arg(1)->Arg(8)->Arg(32);

// The check every channel makes on its output block before mixing it, that
// no sample is NaN or infinite, beside the copy into the mix it precedes.
void BM_OutputFiniteCheck(benchmark::State& state) {
  SampleBuffer block;
  block.init(2, 256);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 256; ++j) block.data[c][j] = (j & 1) ? 0.1f : -0.1f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(block.data[0]);
    benchmark::DoNotOptimize(block.allFinite());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OutputFiniteCheck);

void BM_OutputAddToMix(benchmark::State& state) {
  SampleBuffer block;
  SampleBuffer mix;
  block.init(2, 256);
  mix.init(2, 256);
  for (auto _ : state) {
    benchmark::DoNotOptimize(block.data[0]);
    block.addTo(mix);
    benchmark::DoNotOptimize(mix.data[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OutputAddToMix);

}  // namespace
}  // namespace vellamorn
