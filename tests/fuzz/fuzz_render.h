// What the render fuzzer does with one input, shared with the test that
// replays its earlier findings: the bytes become a song source, and a source
// the compiler accepts is rendered for up to 400 blocks (about two and a half
// seconds), watching every channel and the float mix; from a third of the
// way, a second synth loaded with the first one's state renders beside it
// and must make the same mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/shared_tables.h"
#include "song/song_image.h"

namespace vellamorn::fuzz {

struct RenderVerdict {
  std::string source;      // the song the bytes stand for
  bool compiled = false;
  bool hasWarnings = false;
  std::int32_t blocks = 0;
  // The first block in which a channel was silenced for a non-finite
  // sample (and that channel), or in which the mix held one; -1 if none.
  std::int32_t silencedBlock = -1;
  std::int32_t silencedChannel = -1;
  std::int32_t nonFiniteMixBlock = -1;
  // The first block in which a channel took another number of noise values
  // than the engine counted before rendering it; -1 if none.
  std::int32_t noiseCountMissBlock = -1;
  // The first block in which a second synth, loaded with the first one's
  // state part of the way through, rendered another mix; -1 if none.
  std::int32_t stateMismatchBlock = -1;

  // A fault of the engine: a non-finite mix, a channel silenced in a song
  // the compiler has no warning for, a wrong count of noise values (which
  // would make a render on several threads differ from one on a single
  // thread), or a state that did not carry everything. Where the song asks for extreme values (a gain of 10000 dB)
  // silencing the channel is what should happen.
  bool isFinding() const {
    return nonFiniteMixBlock >= 0 || (silencedBlock >= 0 && !hasWarnings) || noiseCountMissBlock >= 0 ||
           stateMismatchBlock >= 0;
  }
};

// `tables` may be shared by every call: building them costs more than a
// render under the sanitizers.
RenderVerdict renderFromBytes(const std::uint8_t* data, std::size_t size, const SharedTables& tables);

// Renders tables that are known to be playable (the compiler's, or a song
// payload's that passed its checks) for up to `maxBlocks` blocks into
// `verdict`, which says whether the source has warnings.
inline constexpr std::int32_t kRenderBlocks = 400;
void renderImage(const SongImage& image, const SharedTables& tables, RenderVerdict& verdict,
                 std::int32_t maxBlocks = kRenderBlocks);

}  // namespace vellamorn::fuzz
