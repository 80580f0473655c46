// A synthesizer of a song rendered silently up to the block before the one
// it is to play first, on its way to the audio thread (or back from it).
// Whoever holds the pointer owns it: the worker that made it, then the
// audio thread once it takes it from the handoff, then the worker again
// once the audio thread hands it back to be destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/synth.h"
#include "tools/play/play_song.h"
#include "tools/render/render_range.h"

namespace vellamorn {

// How playback repeats: not at all, the position that is playing (the `l`
// key), or the whole range from --start to --end (--loop).
enum class LoopMode : std::uint8_t { kOff, kPosition, kRange };

struct PreparedSynth {
  // What it is for, and so when the audio thread takes it: a seek at the
  // next block, a loop where the repeated part ends, a reloaded song where
  // the playing one begins position `switchAt`.
  enum class Use : std::uint8_t { kSeek, kLoop, kReload };

  std::uint64_t id = 0;  // unique among the synths of one session
  std::shared_ptr<const PlaySong> song;
  std::unique_ptr<Synth> synth;
  // Which frames of its blocks are heard: the renderer's rule from the point
  // it was prepared for to the session's end.
  RenderRange range{std::nullopt, std::nullopt};
  std::int64_t nextFrame = 0;      // the song frame its next block starts at
  Use use = Use::kSeek;
  std::uint32_t generation = 0;    // kSeek: the request it answers
  LoopMode loop = LoopMode::kOff;  // kLoop: the mode it repeats for
  std::int32_t startPosition = 0;  // the position its first block plays in
  std::int32_t switchAt = 0;       // kReload: see Use
};

}  // namespace vellamorn
