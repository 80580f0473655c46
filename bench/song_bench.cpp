// The whole built-in song, as the renderer pays for it, on one thread and
// with the channels side by side on more: wall time per song, the CPU time
// of every thread of the process, and the speed against real time. The
// samples are the same for every thread count (the hash tests hold that).
// On more than one thread each channel's share of the render time comes too,
// from the cost the synthesizer keeps for ordering its crew's jobs.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/channel_labels.h"

namespace {

void BM_WholeSong(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::int64_t blocks = 0;
  double channelSeconds[vellamorn::kChannelCount] = {};
  for (auto _ : state) {
    vellamorn::Synth synth(vellamorn::compiledSong(), vellamorn::compiledPatch(), vellamorn::builtinDevices());
    synth.setThreads(threads);
    synth.startUp();
    std::int16_t out[vellamorn::kBlockFrames * 2];
    do {
      synth.renderBlock(out);
      benchmark::DoNotOptimize(out);
      ++blocks;
      // The smoothed costs summed over every block add up to the blocks'
      // own costs, short of a few blocks' worth at the very end.
      for (int i = 0; i < vellamorn::kChannelCount; ++i) channelSeconds[i] += synth.channelCost(i);
    } while (synth.keepPlaying());
  }
  state.counters["threads"] = threads;
  state.counters["x_realtime"] =
      benchmark::Counter(double(blocks) * vellamorn::kBlockFrames / 44100.0, benchmark::Counter::kIsRate);
  double total = 0.0;
  for (double seconds : channelSeconds) total += seconds;
  if (total <= 0.0) return;  // one thread keeps no costs
  const vellamorn::ChannelLabels& labels = vellamorn::compiledChannelLabels();
  for (int i = 0; i < vellamorn::kChannelCount; ++i) {
    // Per cent of the time spent in channels, named as the stems are.
    state.counters["ch" + vellamorn::channelFileName(i, labels[i])] = 100.0 * channelSeconds[i] / total;
  }
}
// Wall time is what a thread count buys; the CPU column counts every thread.
BENCHMARK(BM_WholeSong)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(
    benchmark::kSecond);

}  // namespace
