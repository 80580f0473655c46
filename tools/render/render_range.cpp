/*
 * Reads --start and --end arguments into song points (order positions or frames), checks a range
 * against the song's nominal timing, formats times and minute counts for messages, and trims
 * rendered blocks to the range. parseSongPoint, rangeProblem and estimatedFrame work before
 * rendering. RenderRange::slice is then called once per block, in order: it resolves each point to
 * a frame and cuts the block to the resolved frames. Once startFrame_ or endFrame_ is set, it
 * never changes.
 */
#include "tools/render/render_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "core/audio_format.h"
#include "song/sequencer.h"

namespace vellamorn {

namespace {

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "75", "75.5", ".5": seconds of at most a day (nothing else has a meaning).
std::optional<double> parseSeconds(const std::string& s) {
  const std::size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  if (!(whole.empty() || allDigits(whole)) || !(fraction.empty() || allDigits(fraction))) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Six digits of whole seconds bound the result: 999999.999 s at 44100 Hz is about 4.4e10 frames,
  // far inside std::int64_t.
  if (whole.size() > 6) return std::nullopt;
  // Both parts are already digits, so std::stod cannot throw; the "0" prefix makes ".5" read as
  // 0.5.
  return std::stod("0" + s);
}

}  // namespace

std::optional<SongPoint> parseSongPoint(const std::string& text, std::string& error) {
  // Set first so that every early return carries it; it is cleared only on success.
  error = "'" + text + "' is neither an order position nor a time (8s, 8.5s, 1:15 or 1:15.250)";
  if (allDigits(text)) {
    // A leading '-' fails allDigits, so "-3" falls through to the time branch and is rejected
    // there.
    if (text.size() > 6) return std::nullopt;
    return SongPoint{SongPoint::Kind::kPosition, std::stoll(text)};
  }
  double seconds = 0.0;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    // Seconds say so ("8s"); a bare number with a decimal point ("75.5")
    // cannot be a position and is read as seconds too.
    const bool marked = text.size() > 1 && text.back() == 's';
    const std::optional<double> s = parseSeconds(marked ? text.substr(0, text.size() - 1) : text);
    if (!s) return std::nullopt;
    seconds = *s;
  } else {
    const std::string minutes = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    // Two digits of seconds, as a clock writes them.
    if (!allDigits(minutes) || minutes.size() > 4 || rest.size() < 2 || !allDigits(rest.substr(0, 2)) ||
        (rest.size() > 2 && rest[2] != '.')) {
      return std::nullopt;
    }
    const std::optional<double> s = parseSeconds(rest);
    // "1:75" fails here. For "1:15.250": 1 × 60 + 15.25 = 75.25 s, and llround(75.25 × 44100) =
    // 3318525 frames.
    if (!s || *s >= 60.0) return std::nullopt;
    seconds = std::stod(minutes) * 60.0 + *s;
  }
  error.clear();
  return SongPoint{SongPoint::Kind::kFrame, std::llround(seconds * kSampleRateHz)};
}

std::string minutesText(double minutes) {
  char text[40];
  // %g prints 20 as "20" and 0.5 as "0.5"; only exactly 1.0 drops the plural.
  std::snprintf(text, sizeof text, "%g minute%s", minutes, minutes == 1.0 ? "" : "s");
  return text;
}

std::int64_t saturatedFrames(double frames) {
  // Every comparison with NaN is false, so this one test rejects NaN, zero and negatives.
  if (!(frames > 0.0)) return 0;  // NaN too
  return frames >= double(kMaxEstimatedFrames) ? kMaxEstimatedFrames : static_cast<std::int64_t>(frames);
}

std::string songTime(std::int64_t frames, bool millis) {
  // Whole seconds apart from the rest, so that no frame count overflows on
  // its way to milliseconds.
  const std::int64_t ms = frames / kSampleRateHz * 1000 + frames % kSampleRateHz * 1000 / kSampleRateHz;
  char text[40];
  if (millis) {
    // For 3318525 frames: 75 × 1000 + 11025 × 1000 / 44100 = 75250 ms, printed as "1:15.250".
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
  }
  return text;
}

std::int64_t estimatedFrame(const SongPoint& point, const SongTables& song) {
  if (point.kind == SongPoint::Kind::kFrame) return point.value;
  // The sequencer begins at most one row a block: a shorter row lasts a block.
  const double rowFrames = std::max(double(samplesPerRowAt(song.songTempo)), double(kBlockFrames));
  // For example, position 2 with 64 rows per pattern and 5000-frame rows gives 2 × 64 × 5000 =
  // 640000 frames.
  return saturatedFrames(double(point.value) * song.rowsPerPattern * rowFrames);
}

std::string rangeProblem(const std::optional<SongPoint>& start, const std::optional<SongPoint>& end,
                         const SongTables& song, const std::string& startText, const std::string& endText) {
  const std::int32_t positions = song.orderPositions;
  for (const auto& [point, option, text] :
       {std::tuple{start, "--start", &startText}, std::tuple{end, "--end", &endText}}) {
    if (point && point->kind == SongPoint::Kind::kPosition && point->value > positions) {
      // A bare number is a position; someone who wrote "--start 8" into a
      // song of four may well have meant seconds.
      return std::string(option) + ": the song has order positions 0-" + std::to_string(positions - 1) + " (" +
             std::to_string(positions) + ": its last one's end); did you mean " + *text + "s?";
    }
  }
  // An end at frame 0, such as position 0 or "0s", leaves no frame to write.
  if (end && estimatedFrame(*end, song) <= 0) {
    return "--end " + endText + " is the song's very start: nothing lies before it";
  }
  // Only estimates are compared here, so a range that passes can still render nothing;
  // emptyRangeText reports that case.
  if (start && end && estimatedFrame(*start, song) >= estimatedFrame(*end, song)) {
    return "--start " + startText + " is not before --end " + endText;
  }
  return {};
}

std::string emptyRangeText(const std::string& startText, const std::string& endText) {
  return startText.empty() ? "nothing lies before --end " + endText
                           : "nothing lies between --start " + startText + " and --end " + endText;
}

void RenderRange::resolve(const std::optional<SongPoint>& point, std::optional<std::int64_t>& frame,
                          std::int64_t blockStart, std::int32_t songPosition) {
  // A resolved frame stays fixed, so later blocks cannot move it.
  if (!point || frame) return;
  if (point->kind == SongPoint::Kind::kFrame) {
    frame = point->value;
  } else if (songPosition >= point->value) {
    frame = blockStart;
  }
}

RenderRange::Slice RenderRange::slice(std::int64_t blockStart, int blockFrames, std::int32_t songPosition) {
  resolve(start_, startFrame_, blockStart, songPosition);
  resolve(end_, endFrame_, blockStart, songPosition);
  if (!started()) return {};
  // For blockStart 4096, 512 frames, a start of 4300 and no end: from = 4300 and to = 4608, so the
  // slice is {204, 304}.
  const std::int64_t from = std::max(blockStart, startFrame_.value_or(0));
  const std::int64_t to = std::min(blockStart + blockFrames, endFrame_.value_or(blockStart + blockFrames));
  // This is empty when the end lies at or before this block or before the start.
  if (to <= from) return {};
  return {static_cast<int>(from - blockStart), static_cast<int>(to - from)};
}

}  // namespace vellamorn
