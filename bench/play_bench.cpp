// How long a seek of the live player takes with the built-in song: from the
// request to a synth rendered silently up to the position and waiting for
// the audio thread (meanwhile the old position goes on playing). The
// instruments are built for every seek; the shared tables once per session.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "tools/play/live_playback.h"
#include "tools/play/play_song.h"
#include "tools/play/synth_preparer.h"

namespace {

void BM_SeekPreparation(benchmark::State& state) {
  const vellamorn::SongPoint target{vellamorn::SongPoint::Kind::kPosition, state.range(0)};
  for (auto _ : state) {
    vellamorn::LivePlayback playback;
    vellamorn::SynthPreparer preparer(playback, vellamorn::builtInPlaySong(), std::nullopt, std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    playback.requestSeek(1);
    preparer.seek(target, 1);
    preparer.start();
    while (!playback.offerWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
// Position 1, 20 and the last, 44.
BENCHMARK(BM_SeekPreparation)->Arg(1)->Arg(20)->Arg(44)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
