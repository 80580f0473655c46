// What a saved state of the synthesizer costs, where the live player keeps
// one per order position: its size in bytes, the time to save it and the
// time to load it into another synthesizer of the same song, at the start
// of a position of the built-in song and of the starter song.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace {

struct SongUnderTest {
  vellamorn::SongTables song;
  vellamorn::PatchTables patch;
};

// The built-in song (0) or the starter song (1).
const SongUnderTest& songUnderTest(std::int64_t which) {
  static const vellamorn::CompileResult starter =
      vellamorn::compileSongFile(std::string(VELLAMORN_SOURCE_DIR) + "/examples/starter.song");
  static const SongUnderTest builtIn{vellamorn::compiledSong(), vellamorn::compiledPatch()};
  static const SongUnderTest fromSource{starter.image.song(), starter.image.patch()};
  return which == 0 ? builtIn : fromSource;
}

// A synth of the song rendered up to the block before `position` begins.
std::unique_ptr<vellamorn::Synth> synthAt(const SongUnderTest& s, std::int32_t position) {
  auto synth = std::make_unique<vellamorn::Synth>(s.song, s.patch, vellamorn::builtinDevices());
  synth->startUp();
  while (synth->sequencer().positionAfterNextStep() < position) synth->renderMix();
  return synth;
}

void BM_SynthState(benchmark::State& state) {
  const SongUnderTest& s = songUnderTest(state.range(0));
  const auto position = static_cast<std::int32_t>(state.range(1));
  const std::unique_ptr<vellamorn::Synth> saving = synthAt(s, position);
  const std::unique_ptr<vellamorn::Synth> loading = synthAt(s, 0);
  vellamorn::StateArchive archive;
  double saveSeconds = 0.0;
  double loadSeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    archive.beginSave();
    saving->state(archive);
    const auto t1 = std::chrono::steady_clock::now();
    archive.beginLoad();
    loading->state(archive);
    const auto t2 = std::chrono::steady_clock::now();
    saveSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(archive.size()) / 1e6;
  state.counters["save_ms"] = 1e3 * saveSeconds / n;
  state.counters["load_ms"] = 1e3 * loadSeconds / n;
}
// The built-in song at its first, an early, a middle and its last position;
// the starter song at its four.
BENCHMARK(BM_SynthState)
    ->ArgsProduct({{0}, {0, 5, 20, 33, 44}})
    ->ArgsProduct({{1}, {0, 1, 2, 3}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
