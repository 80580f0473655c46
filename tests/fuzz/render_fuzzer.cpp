// The structure-aware fuzzer: bytes become a song source (songFromBytes),
// and every source the compiler accepts is rendered for a few seconds of
// audio (renderFromBytes). A crash, a sanitizer report, a hang (libFuzzer's
// -timeout) or a finding of the verdict (a non-finite mix, or a channel
// silenced in a song without warnings) stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_render.h"

namespace {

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
  static const SharedTables tables;
  const fuzz::RenderVerdict verdict = fuzz::renderFromBytes(data, size, tables);
  // Reproducing a finding (`vellamorn_render_fuzzer FILE`) with
  // VELLAMORN_FUZZ_SHOW set prints the song the bytes stand for.
  static const bool show = std::getenv("VELLAMORN_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "%s", verdict.source.c_str());
  if (!verdict.compiled) return 0;
  ++tally.rendered;
  if (verdict.isFinding()) {
    if (verdict.nonFiniteMixBlock >= 0) {
      std::fprintf(stderr, "a mix sample that is not finite in block %d:\n%s", verdict.nonFiniteMixBlock,
                   verdict.source.c_str());
    } else if (verdict.stateMismatchBlock >= 0) {
      std::fprintf(stderr, "a synth loaded with the state rendered another mix in block %d:\n%s",
                   verdict.stateMismatchBlock, verdict.source.c_str());
    } else if (verdict.noiseCountMissBlock >= 0) {
      std::fprintf(stderr, "the noise values of block %d were miscounted:\n%s", verdict.noiseCountMissBlock,
                   verdict.source.c_str());
    } else {
      std::fprintf(stderr, "channel %d made a non-finite sample in block %d:\n%s", verdict.silencedChannel,
                   verdict.silencedBlock, verdict.source.c_str());
    }
    std::abort();
  }
  if (verdict.silencedBlock >= 0) ++tally.silenced;
  return 0;
}
