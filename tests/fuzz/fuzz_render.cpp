/*
 * Turns fuzz bytes into a song source, compiles it and, if accepted, renders it block by block
 * while recording the first block each check fails in. At block maxBlocks / 3 the first synth's
 * state is saved and loaded into a second synth, which then renders beside it so the two mixes can
 * be compared. Rendering stops at maxBlocks, when the song ends, or after a non-finite mix or a
 * silenced channel.
 */
#include "tests/fuzz/fuzz_render.h"

#include <cstring>
#include <memory>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tests/fuzz/song_from_bytes.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn::fuzz {

RenderVerdict renderFromBytes(const std::uint8_t* data, std::size_t size, const SharedTables& tables) {
  RenderVerdict verdict;
  verdict.source = songFromBytes(data, size);
  const CompileResult compiled = compileSong(verdict.source, "fuzz.song");
  // A refused source leaves compiled false but keeps the source, so it can still be printed.
  if (!compiled.ok) return verdict;
  verdict.compiled = true;
  verdict.hasWarnings = !compiled.warnings.empty();
  renderImage(compiled.image, tables, verdict);
  return verdict;
}

void renderImage(const SongImage& image, const SharedTables& tables, RenderVerdict& verdict,
                 std::int32_t maxBlocks) {
  const SongTables song = image.song();
  const PatchTables patch = image.patch();
  Synth synth(song, patch, builtinDevices(), tables);
  synth.startUp();
  std::int16_t block[kBlockFrames * 2];
  std::unique_ptr<Synth> loaded;
  // With the default 400 blocks this is block 133; the state is carried before that block renders,
  // so both synths render it from the same state.
  const std::int32_t stateBlock = maxBlocks / 3;
  for (std::int32_t b = 0; b < maxBlocks && synth.keepPlaying(); ++b) {
    if (b == stateBlock) {
      StateArchive archive;
      archive.beginSave();
      synth.state(archive);
      loaded = std::make_unique<Synth>(song, patch, builtinDevices(), tables);
      loaded->startUp();
      archive.beginLoad();
      loaded->state(archive);
      if (!archive.intact()) verdict.stateMismatchBlock = b;
    }
    synth.renderBlock(block);
    ++verdict.blocks;
    // Once a mismatch is recorded, including a damaged archive, the second synth stops rendering
    // and only the first mismatch is kept.
    if (loaded && verdict.stateMismatchBlock < 0) {
      loaded->renderBlock(block);
      for (int c = 0; c < 2; ++c) {
        // memcmp compares bits, so 0 and -0, or two different NaN payloads, count as different.
        if (std::memcmp(synth.mix().data[c], loaded->mix().data[c], sizeof(float) * kBlockFrames) != 0) {
          verdict.stateMismatchBlock = b;
        }
      }
    }
    if (synth.noiseCountMisses() > 0 && verdict.noiseCountMissBlock < 0) verdict.noiseCountMissBlock = b;
    // A silenced channel no longer reaches the mix, so the channels are
    // asked first: the mix alone would hide the fault.
    for (std::int32_t c = 0; c < kChannelCount && verdict.silencedBlock < 0; ++c) {
      if (synth.channel(c).faulted()) {
        verdict.silencedBlock = b;
        verdict.silencedChannel = c;
      }
    }
    if (!synth.mix().allFinite()) {
      verdict.nonFiniteMixBlock = b;
      break;
    }
    // This comes after the mix check, so a non-finite mix in the same block is still recorded.
    if (verdict.silencedBlock >= 0) break;
  }
}

}  // namespace vellamorn::fuzz
