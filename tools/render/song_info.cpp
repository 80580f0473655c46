#include "tools/render/song_info.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "song/device_catalog.h"
#include "song/patch_tables.h"
#include "song/sequencer.h"
#include "song/song_credits.h"
#include "tools/common/command_line.h"
#include "tools/render/channel_selection.h"
#include "tools/render/render_range.h"

namespace vellamorn {

namespace {

// Categories of the patch records, as the patch decoder reads them; the
// modulators' records carry a fifth byte.
constexpr int kCategories = 4;
constexpr int kModulatorCategory = 2;
constexpr std::uint8_t kNoDevice = 255;

// "osc, ampenv, mixer, voicebus, gain": each device of every channel, in
// record order, by the name the source gives it; one list per channel.
std::array<std::string, kTrackCount> deviceLists(const PatchTables& patch) {
  std::array<std::string, kTrackCount> lists;
  const std::uint8_t* record = patch.deviceRecords;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    for (int category = 0; category < kCategories; ++category) {
      const bool modulator = category == kModulatorCategory;
      for (int n = 0; n < patch.patchCounts[c * kCategories + category]; ++n) {
        const std::uint8_t type = record[kRecordType];
        record += modulator ? kModulatorRecordBytes : kRecordBytes;
        if (type == kNoDevice || c >= kTrackCount) continue;
        const DeviceInfo* info = findDeviceType(modulator, type);
        if (!lists[c].empty()) lists[c] += ", ";
        lists[c] += info ? std::string(info->name) : "type " + std::to_string(type);
      }
    }
  }
  return lists;
}

}  // namespace

CompileResult compileSongSource(const std::string& path) {
  if (path != "-") return compileSongFile(path);
  std::string text;
  char piece[65536];
  while (std::cin.read(piece, sizeof piece) || std::cin.gcount() > 0) {
    text.append(piece, static_cast<std::size_t>(std::cin.gcount()));
    if (text.size() > kMaxSourceBytes) {
      CompileResult result;
      result.error = std::string(kStandardInputName) + ": too long for a song source (more than " +
                     std::to_string(kMaxSourceBytes >> 20) + " MiB)";
      return result;
    }
  }
  return compileSong(text, kStandardInputName);
}

std::string songInfo(const std::string& title, const SongTables& song, const PatchTables& patch,
                     const ChannelLabels& labels, const SongCredits& credits) {
  // The sequencer begins at most one row a block: a shorter row lasts a block.
  const bool capped = samplesPerRowAt(song.songTempo) < static_cast<float>(kBlockFrames);
  const double rowSeconds =
      (capped ? double(kBlockFrames) : double(samplesPerRowAt(song.songTempo))) / kSampleRateHz;
  const std::int64_t frames =
      estimatedFrame(SongPoint{SongPoint::Kind::kPosition, song.orderPositions}, song);
  char line[256];
  std::string out = "title      " + title + "\n";
  // The credits as the players print them, under one heading.
  const std::string text = creditsText(credits);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view shown(text.data() + at, end - at);
    out += at == 0 ? "credits    " : shown.empty() ? "" : "           ";
    out += shown;
    out += '\n';
    at = end + 1;
  }
  // A song of a year or more (a tempo near 0) is told in years: a clock of
  // minutes would be a row of digits, or saturated.
  constexpr double kSecondsPerYear = 365.25 * 24 * 3600;
  const double seconds = double(song.orderPositions) * double(song.rowsPerPattern) * rowSeconds;
  char length[64];
  if (seconds >= kSecondsPerYear) {
    std::snprintf(length, sizeof length, "%.3g years", seconds / kSecondsPerYear);
  } else {
    std::snprintf(length, sizeof length, "%s", songTime(frames, true).c_str());
  }
  std::snprintf(line, sizeof line,
                "length     %s nominal: %d positions x %d rows x %.6g s, before the release tails\n", length,
                static_cast<int>(song.orderPositions), static_cast<int>(song.rowsPerPattern), rowSeconds);
  out += line;
  std::snprintf(line, sizeof line, "positions  %d (0-%d)\n", static_cast<int>(song.orderPositions),
                static_cast<int>(song.orderPositions - 1));
  out += line;
  if (capped) {
    std::snprintf(line, sizeof line, "tempo      %.6g (the sequencer plays a row a block: tempo %.6g, a row lasts %.6g s)\n",
                  static_cast<double>(song.songTempo), 60.0 / (4.0 * rowSeconds), rowSeconds);
  } else {
    std::snprintf(line, sizeof line, "tempo      %.6g (a row lasts %.6g s)\n", static_cast<double>(song.songTempo),
                  rowSeconds);
  }
  out += line;
  const std::uint32_t channels = instrumentChannels(patch);
  const std::array<std::string, kTrackCount> devices = deviceLists(patch);
  int count = 0;
  for (int c = 0; c < kTrackCount; ++c) count += (channels >> c & 1u) != 0;
  out += "channels   " + std::to_string(count) + " of " + std::to_string(kTrackCount) + "\n";
  for (int c = 0; c < kTrackCount; ++c) {
    if ((channels >> c & 1u) == 0) continue;
    std::snprintf(line, sizeof line, "  %2d %-10s ", c, labels[c].empty() ? "-" : labels[c].c_str());
    out += line + devices[c] + "\n";
  }
  return out;
}

int printSongInfo(const std::string& path) {
  if (path.empty()) {
    std::fputs(songInfo("Vellamorn (the compiled-in song)", compiledSong(), compiledPatch(), compiledChannelLabels())
                   .c_str(),
               stdout);
    return 0;
  }
  const CompileResult source = compileSongSource(path);
  if (!source.ok) {
    std::fprintf(stderr, "%s\n", source.error.c_str());
    return kExitFailure;
  }
  // A song is known by its file's name; its own title, if it has one, is
  // among its credits.
  std::fputs(songInfo(path == "-" ? kStandardInputName : path, source.image.song(), source.image.patch(),
                      source.channelLabels, source.image.credits)
                 .c_str(),
             stdout);
  return 0;
}

}  // namespace vellamorn
