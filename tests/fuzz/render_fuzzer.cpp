// The structure-aware fuzzer: bytes become a song source (songFromBytes),
// and every source the compiler accepts is rendered for a few seconds of
// audio. A crash, a sanitizer report, a hang (libFuzzer's -timeout) or a mix
// sample that is not finite is a finding. So is a channel that the engine had
// to silence for a non-finite sample in a song the compiler has no warning
// for; where the song asks for extreme values (a gain of 10000 dB) silencing
// the channel is the intended outcome, and those songs are only counted.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tests/fuzz/song_from_bytes.h"
#include "tools/songc/song_compiler.h"

namespace {
// About two and a half seconds of audio: notes, releases and a few rows.
constexpr int kMaxBlocks = 400;

struct Tally {
  long rendered = 0;
  long silenced = 0;  // songs with warnings in which a channel was silenced
  ~Tally() {
    if (rendered > 0) {
      std::fprintf(stderr, "render fuzzer: %ld songs rendered, %ld with a channel silenced (all with warnings)\n",
                   rendered, silenced);
    }
  }
};
Tally tally;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellamorn;
  const std::string source = fuzz::songFromBytes(data, size);
  // Reproducing a finding (`vellamorn_render_fuzzer FILE`) with
  // VELLAMORN_FUZZ_SHOW set prints the song the bytes stand for.
  static const bool show = std::getenv("VELLAMORN_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "%s", source.c_str());
  const CompileResult compiled = compileSong(source, "fuzz.song");
  if (!compiled.ok) return 0;
  const SongTables song = compiled.image.song();
  const PatchTables patch = compiled.image.patch();
  // Built once: under the sanitizers the tables cost more than a render.
  static const SharedTables tables;
  Synth synth(song, patch, builtinDevices(), tables);
  synth.startUp();
  ++tally.rendered;
  std::int16_t block[kBlockFrames * 2];
  for (int b = 0; b < kMaxBlocks && synth.keepPlaying(); ++b) {
    synth.renderBlock(block);
    // A channel that made a non-finite sample is silenced before the mix,
    // so its fault is looked at first: the mix alone would hide it.
    for (int c = 0; c < kChannelCount; ++c) {
      if (!synth.channel(c).faulted()) continue;
      if (compiled.warnings.empty()) {
        std::fprintf(stderr, "channel %d made a non-finite sample in block %d:\n%s", c, b, source.c_str());
        std::abort();
      }
      ++tally.silenced;
      return 0;
    }
    const SampleBuffer& mix = synth.mix();
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < kBlockFrames; ++k) {
        if (!std::isfinite(mix.data[c][k])) {
          std::fprintf(stderr, "a mix sample that is not finite in block %d:\n%s", b, source.c_str());
          std::abort();
        }
      }
    }
  }
  return 0;
}
