// The whole built-in song, as the renderer pays for it, on one thread and
// with the channels side by side on more: wall time per song, the CPU time
// of every thread of the process, and the speed against real time. The
// samples are the same for every thread count (the hash tests hold that).
#include <benchmark/benchmark.h>

#include "engine/synth.h"
#include "song/device_catalog.h"

namespace {

void BM_WholeSong(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::int64_t blocks = 0;
  for (auto _ : state) {
    vellamorn::Synth synth(vellamorn::compiledSong(), vellamorn::compiledPatch(), vellamorn::builtinDevices());
    synth.setThreads(threads);
    synth.startUp();
    std::int16_t out[vellamorn::kBlockFrames * 2];
    do {
      synth.renderBlock(out);
      benchmark::DoNotOptimize(out);
      ++blocks;
    } while (synth.keepPlaying());
  }
  state.counters["threads"] = threads;
  state.counters["x_realtime"] =
      benchmark::Counter(double(blocks) * vellamorn::kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
}
// Wall time is what a thread count buys; the CPU column counts every thread.
BENCHMARK(BM_WholeSong)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(
    benchmark::kSecond);

}  // namespace
