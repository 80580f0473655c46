// How long a seek or a new version of the source takes in the live player
// with the built-in song: from the request to a synth that stands at the
// position, waiting for the audio thread (meanwhile the old position goes on
// playing); rendered silently from the song's start, or loaded from the
// state the worker saved there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tools/play/live_playback.h"
#include "tools/play/play_song.h"
#include "tools/play/snapshot_store.h"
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

// A new version of the built-in song's source saved while position 39
// plays, with one more note in the lead's pattern at position 40: from the
// compile request to the new version's synth waiting to take over where 40
// begins. With saved states (Arg 1) the states up to 40 carry over to the
// new version; without (Arg 0, --snapshot-memory 0) it is rendered from the
// song's start, as before saved states.
void BM_ReloadNotesAtPosition40(benchmark::State& state) {
  using vellamorn::SongPoint;
  const bool saving = state.range(0) != 0;
  const std::string path = "/tmp/vellamorn-reload-bench-" + std::to_string(::getpid()) + ".song";
  std::string text;
  {
    std::ifstream in(std::string(VELLAMORN_SOURCE_DIR) + "/song/vellamorn.song");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(path) << text;
  std::string error;
  const auto song = vellamorn::loadPlaySong(path, 1, error);
  if (!song) {
    state.SkipWithError(error.c_str());
    return;
  }
  vellamorn::LivePlayback playback;
  vellamorn::SynthPreparer preparer(playback, song, std::nullopt, std::nullopt,
                                    saving ? vellamorn::SnapshotStore::kDefaultBudget : 0);
  std::int16_t buffer[vellamorn::kBlockFrames * 2];
  const auto waitForOffer = [&] {
    while (!playback.offerWaiting()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  playback.requestSeek(1);
  preparer.seek(SongPoint{SongPoint::Kind::kPosition, 39}, 1);
  preparer.start();
  waitForOffer();
  for (int k = 0; k < 16; ++k) playback.fill(buffer, vellamorn::kBlockFrames);
  // The worker renders ahead through the rest of the song meanwhile.
  while (saving && preparer.snapshotCount() < 45) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string edited = text;
  edited.insert(edited.find("\n  pattern 40\n") + 14, "     0 C-4 1\n");
  for (auto _ : state) {
    std::ofstream(path) << edited;
    const auto start = std::chrono::steady_clock::now();
    preparer.recompile();
    waitForOffer();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ReloadNotesAtPosition40)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
