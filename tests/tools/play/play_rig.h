// What the live player's tests share: a short song of five positions (about
// 0.56 s each) whose three instruments draw on both noise streams and ring
// across position boundaries, the frames the renderer writes for it (the
// reference every stream is held to), a sound device's pulls, and synths
// prepared as the worker prepares them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/shared_tables.h"
#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/play/live_playback.h"
#include "tools/play/play_song.h"
#include "tools/render/render_range.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn::testing {

inline constexpr char kPlaySong[] = R"(tempo 427
rows 16
instrument 0 lead
  voice 0 osc
    waveform sine  phaseNoise 0.3
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.003  decayTime 0.1  sustainGain -6  releaseTime 0.08
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
    gain -10
instrument 1 bass
  voice 0 osc
    waveform saw
  voice 4 filter
    in 0 <- 0.0
    mode lowpass  slope 2  cutoff 18  resonance 3
  voice 8 ampenv
    in 0 <- 4.0
    attackTime 0.003  decayTime 0.2  sustainGain -8  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
    gain -12
instrument 2 echo
  voice 0 osc
    waveform pulse  pulseWidth 0.3
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.002  decayTime 0.08  sustainGain -30  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 6 delay
    in 0 <- 0.0
    delayTime 0.11  decayRate -30  dryDb 0  wetDb -6  routing 2
  channel 29 gain
    in 0 <- 6.0
    gain -12
track 0
  order 1 2 1 2 0
  pattern 1
     0 C-4
     6 off C-4
     8 E-4
    14 off E-4
  pattern 2
     0 G-4
     6 off G-4
     8 A-4
    14 off A-4
track 1
  order 3 3 4 4 0
  pattern 3
     0 C-2
    12 off C-2
  pattern 4
     0 F-2
    12 off F-2
track 2
  order 5 6 5 6 5
  pattern 5
     0 C-5
     1 off C-5
     4 E-5
     5 off E-5
  pattern 6
     2 G-5
     3 off G-5
    10 B-5
    11 off B-5
)";

inline std::shared_ptr<const PlaySong> playSong(const std::string& text = kPlaySong, std::uint64_t serial = 1) {
  CompileResult compiled = compileSong(text, "play.song");
  EXPECT_TRUE(compiled.ok) << compiled.error;
  return playSongFrom(std::move(compiled), "", serial);
}

inline const SharedTables& sharedTables() {
  static const SharedTables* tables = new SharedTables();
  return *tables;
}

inline SongPoint positionPoint(std::int64_t p) { return {SongPoint::Kind::kPosition, p}; }
inline SongPoint framePoint(std::int64_t f) { return {SongPoint::Kind::kFrame, f}; }

// The frames vellamorn-render writes for `song` from `start` to `end`, with
// only `mixFrom` mixed from block `fromBlock` on: its render loop.
inline std::vector<std::int16_t> rendered(const PlaySong& song, std::optional<SongPoint> start = std::nullopt,
                                          std::optional<SongPoint> end = std::nullopt,
                                          std::uint32_t mixFrom = kAllChannels, std::int64_t fromBlock = 0) {
  Synth synth(song.song, song.patch, builtinDevices(), sharedTables());
  synth.startUp();
  RenderRange range(start, end);
  std::vector<std::int16_t> out;
  std::int16_t block[kBlockFrames * 2];
  std::int64_t frames = 0;
  std::int64_t blocks = 0;
  do {
    if (blocks++ == fromBlock) synth.setMixChannels(mixFrom);
    synth.renderBlock(block);
    const RenderRange::Slice slice = range.slice(frames, kBlockFrames, synth.sequencer().songPosition);
    frames += kBlockFrames;
    out.insert(out.end(), block + 2 * slice.first, block + 2 * (slice.first + slice.frames));
    if (range.done(frames)) break;
  } while (synth.keepPlaying());
  return out;
}

// `frames` frames pulled the way a sound device pulls, in buffers of
// changing sizes that cut blocks anywhere.
inline std::vector<std::int16_t> pull(LivePlayback& playback, std::int64_t frames) {
  static const int kSizes[] = {1024, 37, 256, 4096, 1, 300, 511};
  static int next = 0;
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
  std::int64_t done = 0;
  while (done < frames) {
    const int n = static_cast<int>(std::min<std::int64_t>(kSizes[next++ % 7], frames - done));
    playback.fill(out.data() + 2 * done, n);
    done += n;
  }
  return out;
}

// A synth of `song` rendered silently to just before the block where
// `target` begins, as the worker leaves one.
inline PreparedSynth* prepared(std::shared_ptr<const PlaySong> song, SongPoint target, PreparedSynth::Use use,
                               std::optional<SongPoint> end = std::nullopt) {
  static std::uint64_t ids = 1000;
  auto* p = new PreparedSynth();
  p->id = ++ids;
  p->song = song;
  p->synth = std::make_unique<Synth>(song->song, song->patch, builtinDevices(), sharedTables());
  p->synth->startUp();
  for (;;) {
    const bool there = target.kind == SongPoint::Kind::kPosition
                           ? p->synth->sequencer().positionAfterNextStep() >= target.value
                           : p->nextFrame + kBlockFrames > target.value;
    if (there) break;
    p->synth->renderMix();
    p->nextFrame += kBlockFrames;
  }
  p->use = use;
  p->range = RenderRange(use == PreparedSynth::Use::kReload ? std::nullopt : std::optional<SongPoint>(target), end);
  p->startPosition = p->synth->sequencer().positionAfterNextStep();
  return p;
}

// How many frames two streams share from frame `aFrom` of `a` and frame
// `bFrom` of `b` on, up to the shorter one's end.
inline std::size_t sameFrames(const std::vector<std::int16_t>& a, std::size_t aFrom,
                              const std::vector<std::int16_t>& b, std::size_t bFrom = 0) {
  std::size_t i = 0;
  while (2 * (aFrom + i) + 1 < a.size() && 2 * (bFrom + i) + 1 < b.size() &&
         a[2 * (aFrom + i)] == b[2 * (bFrom + i)] && a[2 * (aFrom + i) + 1] == b[2 * (bFrom + i) + 1]) {
    ++i;
  }
  return i;
}

inline std::size_t frameCount(const std::vector<std::int16_t>& v) { return v.size() / 2; }

}  // namespace vellamorn::testing
