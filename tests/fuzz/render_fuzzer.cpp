// The structure-aware fuzzer: bytes become a song source (songFromBytes),
// and every source the compiler accepts is rendered for a few seconds of
// audio. A crash, a sanitizer report, a hang (libFuzzer's -timeout) or a mix
// sample that is not finite is a finding.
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellamorn;
  const std::string source = fuzz::songFromBytes(data, size);
  const CompileResult compiled = compileSong(source, "fuzz.song");
  if (!compiled.ok) return 0;
  const SongTables song = compiled.image.song();
  const PatchTables patch = compiled.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  std::int16_t block[kBlockFrames * 2];
  for (int b = 0; b < kMaxBlocks && synth.keepPlaying(); ++b) {
    synth.renderBlock(block);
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
