// Cost of one block of the whole synthesizer, as the player and the renderer
// pay it: sequencer step, every channel, PCM conversion.
#include <benchmark/benchmark.h>

#include "engine/synth.h"
#include "song/device_catalog.h"

namespace {

void BM_RenderBlock(benchmark::State& state) {
  static vellamorn::Synth* synth = [] {
    auto* s = new vellamorn::Synth(vellamorn::compiledSong(), vellamorn::compiledPatch(), vellamorn::builtinDevices());
    s->startUp();
    return s;
  }();
  std::int16_t out[vellamorn::kBlockFrames * 2];
  for (auto _ : state) {
    synth->renderBlock(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * vellamorn::kBlockFrames);
  // Real time per block is 256 / 44100 s = 5.805 ms.
  state.counters["x_realtime"] = benchmark::Counter(
      double(state.iterations()) * vellamorn::kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBlock);

}  // namespace
