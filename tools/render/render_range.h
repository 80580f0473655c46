// The part of the song a render writes (--start, --end): everything is
// rendered from the start, so the excerpt has the state the song has there,
// and what lies outside the range is dropped before it is converted or
// written. A point is an order position (a bare integer: the moment the
// position begins, the first block in which the sequencer reaches it) or a
// time ("8s", "75.5s", "1:15", "1:15.250"; a number with a decimal point,
// "75.5", is seconds too), which cuts at its exact frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "song/song_tables.h"

namespace vellamorn {

struct SongPoint {
  enum class Kind { kPosition, kFrame };
  Kind kind = Kind::kFrame;
  std::int64_t value = 0;  // an order position, or a frame at 44100 Hz
};

// Reads a --start or --end argument. Nothing, with `error` set to what is
// wrong, for anything else (a negative number, "1:75", "abc").
std::optional<SongPoint> parseSongPoint(const std::string& text, std::string& error);

// "1 minute", "20 minutes", "0.5 minutes".
std::string minutesText(double minutes);

// The largest frame count an estimate gives: some hundred million years, far
// past any render, and far enough below the range of std::int64_t that
// arithmetic on it does not overflow.
inline constexpr std::int64_t kMaxEstimatedFrames = std::int64_t{1} << 52;
// A frame count worked out in floating point, held to 0-kMaxEstimatedFrames
// (a tempo of 1e-30 asks for 1e36 frames; NaN gives 0).
std::int64_t saturatedFrames(double frames);

// "3:31" or "3:31.250" (with `millis`) for a frame count.
std::string songTime(std::int64_t frames, bool millis = false);

// A point's frame by the song's nominal timing: a position's start is
// positions x rows x the row length (the sequencer decides within a block);
// a time is its own frame.
std::int64_t estimatedFrame(const SongPoint& point, const SongTables& song);

// What is wrong with a range for `song`, as a usage error says it ("--start:
// the song has order positions 0-3 (4: its last one's end); did you mean
// 8s?", "--end 0 is the song's very start: nothing lies before it", "--start
// 3 is not before --end 2"), or "" for a range it can play. The texts are
// the options as given.
std::string rangeProblem(const std::optional<SongPoint>& start, const std::optional<SongPoint>& end,
                         const SongTables& song, const std::string& startText, const std::string& endText);

// What a render says when the range held no frame after all: "nothing lies
// between --start 3 and --end 0:20", or "nothing lies before --end 0:00.001"
// without a start.
std::string emptyRangeText(const std::string& startText, const std::string& endText);

class RenderRange {
 public:
  // No start: from the first frame; no end: to the song's end.
  RenderRange(std::optional<SongPoint> start, std::optional<SongPoint> end) : start_(start), end_(end) {}

  // The frames of one block to write: the block of `blockFrames` frames
  // starting at frame `blockStart`, in which the sequencer is at
  // `songPosition`.
  struct Slice {
    int first = 0;
    int frames = 0;
  };
  Slice slice(std::int64_t blockStart, int blockFrames, std::int32_t songPosition);

  // Whether the block that ended at frame `blockEnd` (the last one sliced)
  // reached the end of the range: nothing more need be rendered.
  bool done(std::int64_t blockEnd) const { return endFrame_ && blockEnd >= *endFrame_; }
  // Whether the start has been reached yet.
  bool started() const { return startFrame_.has_value() || !start_; }

 private:
  // A point's frame, once known: a time at once, a position when it begins.
  static void resolve(const std::optional<SongPoint>& point, std::optional<std::int64_t>& frame,
                      std::int64_t blockStart, std::int32_t songPosition);

  std::optional<SongPoint> start_;
  std::optional<SongPoint> end_;
  std::optional<std::int64_t> startFrame_;
  std::optional<std::int64_t> endFrame_;
};

}  // namespace vellamorn
