// The song payload a standalone player reads from its own file. An input is
// either a whole file, read as the player reads it (trailer, checksum, body,
// tables), or, when it begins with kBodyMarker, a body alone after the
// marker: random changes to a file almost never keep its checksum right, so
// the body form is what reaches the decoder and the table checks.
// Whatever the checks accept must be tables the compiler could have written
// (they print back to a source that compiles to the same tables) and must
// play: it is rendered for up to kPayloadBlocks blocks, and a non-finite mix,
// a noise miscount or a channel silenced in a song without warnings stops
// the run, as in the render harness (which renders longer: here the seeds
// are whole songs of fourteen channels, and the reader and its checks are
// what is explored). A refusal must be one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "song/device_catalog.h"
#include "song/song_payload.h"
#include "tests/fuzz/fuzz_render.h"
#include "tests/fuzz/payload_seeds.h"
#include "tools/songc/song_compiler.h"
#include "tools/songc/song_printer.h"

namespace {

struct Tally {
  long read = 0;
  long accepted = 0;
  ~Tally() {
    if (read > 0) std::fprintf(stderr, "payload fuzzer: %ld inputs, %ld accepted and rendered\n", read, accepted);
  }
};
Tally tally;

constexpr std::int32_t kPayloadBlocks = 100;  // about 0.6 s of the song

// A parameter event in a pattern no order list names: the printer gives
// such a pattern to the track of the pattern before it, which need not be
// the track it was written for.
bool unplayedPatternSetsParameters(const vellamorn::SongImage& image) {
  using namespace vellamorn;
  std::vector<bool> played(image.patternSizes.size(), false);
  for (std::uint8_t k : image.orders) played[k] = true;
  std::size_t start = 0;
  for (std::size_t k = 0; k < image.patternSizes.size(); ++k) {
    const std::size_t end = start + static_cast<std::size_t>(image.patternSizes[k]);
    for (std::size_t i = start; i < end && !played[k]; ++i) {
      if (image.eventWords[i] & kParameterEventBit) return true;
    }
    start = end;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellamorn;
  static const SharedTables tables;
  const std::span<const std::uint8_t> input(data, size);
  ++tally.read;
  const AttachedSong song = size > 0 && data[0] == fuzz::kBodyMarker
                                ? readSongBody(input.subspan(1), builtinDevices())
                                : readSongPayload(input, builtinDevices());
  if (song.status != PayloadStatus::Song) {
    if ((song.status == PayloadStatus::Damaged && song.problem.empty()) ||
        song.problem.find('\n') != std::string::npos) {
      std::fprintf(stderr, "a refusal that is not one line: [%s]\n", song.problem.c_str());
      std::abort();
    }
    return 0;
  }
  ++tally.accepted;
  const std::string source = printSong(song.image);
  const CompileResult compiled = compileSong(source, "payload.song");
  if (!unplayedPatternSetsParameters(song.image) && (!compiled.ok || !sameTables(compiled.image, song.image))) {
    std::fprintf(stderr, "accepted tables the compiler could not have written:\n%s\n%s\n", compiled.error.c_str(),
                 source.c_str());
    std::abort();
  }
  fuzz::RenderVerdict verdict;
  verdict.source = source;
  verdict.compiled = true;
  verdict.hasWarnings = !compiled.ok || !compiled.warnings.empty();
  fuzz::renderImage(song.image, tables, verdict, kPayloadBlocks);
  if (verdict.isFinding()) {
    std::fprintf(stderr, "the accepted song (printed below) %s in block %d:\n%s",
                 verdict.nonFiniteMixBlock >= 0     ? "made a mix sample that is not finite"
                 : verdict.noiseCountMissBlock >= 0 ? "miscounted its noise values"
                 : verdict.stateMismatchBlock >= 0  ? "did not carry its whole state to another synth"
                                                    : "silenced a channel",
                 verdict.nonFiniteMixBlock >= 0     ? verdict.nonFiniteMixBlock
                 : verdict.noiseCountMissBlock >= 0 ? verdict.noiseCountMissBlock
                 : verdict.stateMismatchBlock >= 0  ? verdict.stateMismatchBlock
                                                    : verdict.silencedBlock,
                 source.c_str());
    std::abort();
  }
  return 0;
}
