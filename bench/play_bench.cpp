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

// The same seeks once the worker has passed every position and saved its
// state there: from the request to the synth waiting at the handoff, which
// the audio side takes at its next block. Also the saved states' size.
void BM_SeekFromSavedStates(benchmark::State& state) {
  using vellamorn::SongPoint;
  vellamorn::LivePlayback playback;
  vellamorn::SynthPreparer preparer(playback, vellamorn::builtInPlaySong(), std::nullopt, std::nullopt);
  std::int16_t buffer[vellamorn::kBlockFrames * 2];
  const auto waitForOffer = [&] {
    while (!playback.offerWaiting()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  // The audio side takes the synth waiting and plays on for a while, which
  // fades the one it played before out and gives it back to the worker.
  const auto playOn = [&] {
    for (int k = 0; k < 64; ++k) playback.fill(buffer, vellamorn::kBlockFrames);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  // A seek to the last position renders the whole song and saves every
  // position on its way; the audio side then takes it.
  std::uint32_t generation = 1;
  playback.requestSeek(generation);
  preparer.seek(SongPoint{SongPoint::Kind::kPosition, 44}, generation);
  preparer.start();
  waitForOffer();
  playOn();
  while (preparer.snapshotCount() < 45) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // As in a session, where the worker has had a moment since the start: a
  // first seek leaves a synth to load states into.
  playback.requestSeek(++generation);
  preparer.seek(SongPoint{SongPoint::Kind::kPosition, 0}, generation);
  waitForOffer();
  playOn();
  const SongPoint target{SongPoint::Kind::kPosition, state.range(0)};
  for (auto _ : state) {
    ++generation;
    const auto start = std::chrono::steady_clock::now();
    playback.requestSeek(generation);
    preparer.seek(target, generation);
    waitForOffer();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    playOn();
  }
  state.counters["saved_MB"] = static_cast<double>(preparer.snapshotBytes()) / 1e6;
  state.counters["positions"] = preparer.snapshotCount();
}
BENCHMARK(BM_SeekFromSavedStates)->Arg(1)->Arg(20)->Arg(40)->Arg(44)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
