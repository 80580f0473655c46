#include "tools/play/session_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/play/play_keys.h"
#include "tools/render/channel_selection.h"

namespace vellamorn {

namespace {

// The meters span -48 dBFS to full scale.
constexpr float kMeterFloorDb = -48.0f;
constexpr int kLabelWidth = 10;

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// At most `width` bytes of `text`, cut before a character rather than
// inside one: labels, titles and credits may be any UTF-8.
std::string fitted(std::string text, int width) {
  if (width <= 0) return {};
  if (static_cast<int>(text.size()) > width) {
    std::size_t cut = static_cast<std::size_t>(width);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    text.resize(cut);
  }
  return text;
}

std::string decibelText(float level) {
  const float db = LevelMeters::decibels(level);
  return db <= -120.0f ? std::string("  -inf") : format("%6.1f", double(db));
}

// The cell of a meter `cells` wide where a level falls: -1 below the floor.
int meterCell(float level, int cells) {
  const float db = LevelMeters::decibels(level);
  if (db < kMeterFloorDb) return -1;
  return std::min(cells - 1, static_cast<int>((db - kMeterFloorDb) / -kMeterFloorDb * float(cells)));
}

// "[#######----|    ]": the RMS level filled, the peak marked.
std::string meterBar(const LevelMeters::Level& level, int cells) {
  std::string bar(static_cast<std::size_t>(cells), ' ');
  const int rms = meterCell(level.rms, cells);
  const int peak = meterCell(level.peak, cells);
  for (int i = 0; i <= rms; ++i) bar[static_cast<std::size_t>(i)] = '#';
  for (int i = rms + 1; i < peak; ++i) bar[static_cast<std::size_t>(i)] = '-';
  if (peak >= 0) bar[static_cast<std::size_t>(peak)] = '|';
  return "[" + bar + "]";
}

const char* stateText(const PlayView& v) {
  if (v.quitting) return "quitting";
  switch (v.state) {
    case PlayState::kStarting: return "starting";
    case PlayState::kPlaying: return "playing";
    case PlayState::kPaused: return "paused";
    case PlayState::kWaiting: return "waiting for the loop";
    case PlayState::kEnded: return "ended";
  }
  return "";
}

std::string positionText(const PlayView& v) {
  // Past the last position the song's tails ring out: "end".
  if (v.position >= v.positions) return format("position end/%d", v.positions);
  return format("position %d/%d  row %d/%d", v.position, v.positions, v.row, v.rowsPerPattern);
}

// The line under the position: what is being prepared, the watched source
// gone, a mistake in it, the compiler's warnings, the state of the watched source,
// or what a key waits for.
ViewLine statusLine(const PlayView& v) {
  if (v.soloNext) return {"solo: press a channel's key", ViewLine::Style::kAlert};
  if (v.preparing.active) {
    const std::string done = v.preparing.building
                                 ? std::string("building the instruments")
                                 : format("%d%%", static_cast<int>(v.preparing.fraction * 100.0f));
    switch (v.preparing.use) {
      case PreparedSynth::Use::kSeek:
        return {format("seeking to position %d: %s", v.preparing.position, done.c_str())};
      case PreparedSynth::Use::kLoop:
        return {format("preparing the loop at position %d: %s", v.preparing.position, done.c_str())};
      case PreparedSynth::Use::kReload:
        return {format("preparing the new version at position %d: %s", v.preparing.position, done.c_str())};
    }
  }
  // The file gone is newer than any mistake of the last version read.
  if (const std::string gone = watchedSourceText(v); !gone.empty()) return {gone, ViewLine::Style::kAlert};
  if (v.watching && !v.compile.ok) return {v.compile.error + " (still playing the last version that compiled)",
                                           ViewLine::Style::kAlert};
  std::string watch;
  if (v.reloadWaiting) {
    watch = format("new version of %s from the next position", v.watchedFile.c_str());
  } else if (v.watching) {
    watch = v.compile.compiles == 0 ? "watching " + v.watchedFile
                                    : format("watching %s: reloaded after %llu change%s", v.watchedFile.c_str(),
                                             static_cast<unsigned long long>(v.compile.compiles),
                                             v.compile.compiles == 1 ? "" : "s");
  }
  // The count and the first warning come first, since what does not fit is
  // cut from the end; `vellamorn-songc SONG` (or --no-ui) lists them all.
  if (const std::size_t count = v.compile.warnings.size(); count > 0) {
    std::string text = format("%zu warning%s: ", count, count == 1 ? "" : "s") + v.compile.warnings.front();
    if (!watch.empty()) text += " (" + watch + ")";
    return {text, ViewLine::Style::kAlert};
  }
  return {watch};
}

}  // namespace

std::string watchedSourceText(const PlayView& v) {
  if (!v.watching) return {};
  switch (v.source) {
    case WatchedSource::kFile: return {};
    case WatchedSource::kDeleted:
      return v.watchedPath + ": deleted; still playing the last version (watching for it to come back)";
    case WatchedSource::kDirectory:
      return v.watchedPath + ": is a directory; still playing the last version (watching for the file to come back)";
  }
  return {};
}

std::string shownTime(std::int64_t frames) { return songTime(frames); }

std::vector<ViewLine> layoutView(const PlayView& v, int width, int height) {
  std::vector<ViewLine> lines;
  auto add = [&](std::string text, ViewLine::Style style = ViewLine::Style::kNormal) {
    lines.push_back({fitted(std::move(text), width), style});
  };
  if (width <= 0 || height <= 0) return lines;

  add(v.credits.empty() ? v.name : v.name + " - " + v.credits, ViewLine::Style::kTitle);
  std::string where = positionText(v) + "  " + shownTime(v.frame) + " of " + shownTime(v.totalFrames) +
                      format("  tempo %g  ", double(v.tempo)) + stateText(v);
  if (v.loop == LoopMode::kPosition) where += "  [loop position]";
  if (v.loop == LoopMode::kRange) where += "  [loop]";
  add(where);
  // A mistake in the source may take two lines; anything else takes one.
  ViewLine status = statusLine(v);
  if (status.style == ViewLine::Style::kAlert && static_cast<int>(status.text.size()) > width && height >= 12) {
    std::size_t cut = status.text.rfind(' ', static_cast<std::size_t>(width));
    if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(width);
    add(status.text.substr(0, cut), status.style);
    status.text = status.text.substr(status.text.find_first_not_of(' ', cut) == std::string::npos
                                         ? status.text.size()
                                         : status.text.find_first_not_of(' ', cut));
  }
  add(status.text, status.style);

  // The channel rows: "0 M bass       [####---|   ]  -12.0  -20.3 CLIP".
  // Bars only where at least eight cells fit beside the figures.
  const int fixed = 2 + 2 + kLabelWidth + 1 + 2 + 2 * 7 + 5;
  const int cells = width - fixed >= 8 ? std::min(48, width - fixed) : 0;
  std::vector<int> shown;
  for (int c = 0; c < kChannelCount; ++c) {
    if (v.instruments >> c & 1u) shown.push_back(c);
  }
  // What does not fit goes from the bottom: the keys shrink to one line,
  // then the channels give way to a line that says how many are left out.
  const int keyLines = height >= 12 ? 3 : height >= 6 ? 1 : 0;
  const int channelRows = std::max(0, height - static_cast<int>(lines.size()) - 1 - keyLines);
  const int count = static_cast<int>(shown.size());
  const int drawn = count <= channelRows ? count : std::max(0, channelRows - 1);
  const std::uint32_t heard = heardChannels(v.muted, v.soloed);
  for (int i = 0; i < drawn; ++i) {
    const int c = shown[static_cast<std::size_t>(i)];
    const std::uint32_t bit = std::uint32_t{1} << c;
    const char mark = (v.muted & bit) ? 'M' : (v.soloed & bit) ? 'S' : (heard & bit) ? ' ' : '.';
    const LevelMeters::Level& level = v.channels[static_cast<std::size_t>(c)];
    const std::string& given = v.labels[static_cast<std::size_t>(c)];
    const std::string label = given.empty() ? format("ch%02d", c) : given;
    std::string row = format("%c %c %-*.*s ", channelKey(c), mark, kLabelWidth, kLabelWidth, label.c_str());
    if (cells > 0) row += meterBar(level, cells) + " ";
    row += decibelText(level.peak) + " " + decibelText(level.rms);
    if (level.clipped > 0) row += " CLIP";
    add(row, (heard & bit) ? (level.clipped > 0 ? ViewLine::Style::kAlert : ViewLine::Style::kNormal)
                           : ViewLine::Style::kDim);
  }
  if (drawn < count && channelRows > 0) {
    add(format("  ... %d more channel%s", count - drawn, count - drawn == 1 ? "" : "s"), ViewLine::Style::kDim);
  }
  if (static_cast<int>(lines.size()) < height) {
    std::string row = format("    %-*s ", kLabelWidth, "mix");
    if (cells > 0) row += meterBar(v.mix, cells) + " ";
    row += decibelText(v.mix.peak) + " " + decibelText(v.mix.rms) +
           format(" clipped %llu", static_cast<unsigned long long>(v.mix.clipped));
    add(row, v.mix.clipped > 0 ? ViewLine::Style::kAlert : ViewLine::Style::kNormal);
  }
  if (keyLines == 3) {
    add("");
    add("space pause  <- -> position  Home start  l loop position  q quit", ViewLine::Style::kKeys);
    add("0-9 a-d mute  Shift+key or s key solo  u hear all", ViewLine::Style::kKeys);
  } else if (keyLines == 1) {
    add("space <- -> Home l q; 0-9 a-d mute, s+key solo", ViewLine::Style::kKeys);
  }
  if (static_cast<int>(lines.size()) > height) lines.resize(static_cast<std::size_t>(height));
  // The song's credits lines go under its first line in what room is left
  // once everything else is shown, as many as fit.
  const std::size_t room = static_cast<std::size_t>(height) - lines.size();
  const std::size_t credits = std::min(room, v.creditLines.size());
  for (std::size_t i = 0; i < credits; ++i) {
    const std::string& line = v.creditLines[i];
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(1 + i),
                 ViewLine{line.empty() ? std::string() : fitted("  " + line, width), ViewLine::Style::kDim});
  }
  return lines;
}

std::string progressLine(const PlayView& v) {
  constexpr int kWidth = 24;
  const double done = v.totalFrames > 0 ? std::clamp(double(v.frame) / double(v.totalFrames), 0.0, 1.0) : 0.0;
  const int filled = static_cast<int>(done * kWidth);
  std::string bar(static_cast<std::size_t>(kWidth), '-');
  for (int i = 0; i < filled; ++i) bar[static_cast<std::size_t>(i)] = '#';
  std::string line = "[" + bar + "]  " + shownTime(v.frame) + " of " + shownTime(v.totalFrames) + "  " +
                     positionText(v);
  if (v.state != PlayState::kPlaying) line += std::string("  ") + stateText(v);
  if (v.preparing.active && v.preparing.use == PreparedSynth::Use::kSeek && v.state != PlayState::kStarting) {
    line += format("  seeking %d%%", static_cast<int>(v.preparing.fraction * 100.0f));
  }
  return line;
}

}  // namespace vellamorn
