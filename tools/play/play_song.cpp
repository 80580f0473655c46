/*
 * Builds the shared, read-only PlaySong records the player runs on, either from the compiled-in
 * tables or from a compiled source, and compares two of them. loadPlaySong records the source's
 * time and size, compiles it and passes the result to songFrom. songFrom fills the name, credits
 * and labels, then moves the compiled image into the song so that its song and patch tables view
 * that stored image. positionsPlayedAlike decides how many leading positions a reloaded version
 * shares with the playing one, checking the patch, tempo and rows, each track's parameter values,
 * and then the patterns position by position.
 */
#include "tools/play/play_song.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "song/sequencer.h"
#include "song/song_credits.h"

namespace vellamorn {

namespace {

// The first line of a source when it is a comment: what the song is, in its
// author's words ("A starter song: four positions of four bars in A minor").
std::string firstComment(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Leading blanks, carriage returns and the UTF-8 byte order mark are skipped, so a file saved
    // with a mark still has its first line read; blank lines are passed over.
    const std::size_t first = line.find_first_not_of(" \t\r\xEF\xBB\xBF");
    if (first == std::string::npos) continue;
    // The first non-blank line decides: one not starting with '#' means there is no comment to
    // use.
    if (line[first] != '#') return {};
    const std::size_t text = line.find_first_not_of("# \t", first);
    // A line of only '#' characters and blanks is skipped, so a ruler of hashes above the text
    // does not end the search.
    if (text == std::string::npos) continue;
    std::string comment = line.substr(text);
    while (!comment.empty() && (comment.back() == '\r' || comment.back() == ' ')) comment.pop_back();
    return comment;
  }
  return {};
}

// Credits and labels are read from `compiled` before its image and warnings are moved out. The
// song and patch tables are taken from song->image only after the image is stored in the shared
// PlaySong, so they view storage that lives as long as the song.
std::shared_ptr<PlaySong> songFrom(CompileResult compiled, const std::string& path, std::uint64_t serial) {
  auto song = std::make_shared<PlaySong>();
  song->serial = serial;
  song->name = path.empty() ? "song" : std::filesystem::path(path).filename().string();
  const SongCredits& credits = compiled.image.credits;
  if (!credits.title.empty() || !credits.author.empty()) {
    // The first line creditsText gives, without its newline.
    const std::string text = creditsText({credits.title, credits.author, {}});
    song->credits = text.substr(0, text.size() - 1);
  } else {
    // With neither a title nor an author, a source falls back to its first comment line; a song
    // without a path gets no credits.
    song->credits = path.empty() ? std::string() : firstComment(path);
  }
  song->creditLines = credits.lines;
  song->path = path;
  song->labels = compiled.channelLabels;
  song->warnings = std::move(compiled.warnings);
  song->image = std::move(compiled.image);
  song->song = song->image.song();
  song->patch = song->image.patch();
  song->instruments = instrumentChannels(song->patch);
  return song;
}

}  // namespace

// Computed in double so that position × rows × samples per row cannot overflow an int32. For
// example, position 3 with 64 rows at 5000 samples per row gives 960000 frames; passing
// orderPositions gives the nominal end.
std::int64_t PlaySong::nominalFrame(std::int32_t position) const {
  return static_cast<std::int64_t>(double(position) * song.rowsPerPattern * double(samplesPerRowAt(song.songTempo)));
}

// Its path stays empty, so positionsPlayedAlike returns 0 for it and no saved state carries over
// to or from it.
std::shared_ptr<const PlaySong> builtInPlaySong() {
  auto song = std::make_shared<PlaySong>();
  song->serial = 1;
  song->name = "Vellamorn";
  song->credits = "by Tobrisk/Quennel, at Harrowfest 2010. Synth: Mardoc/Quennel";
  song->labels = compiledChannelLabels();
  song->song = compiledSong();
  song->patch = compiledPatch();
  song->instruments = instrumentChannels(song->patch);
  return song;
}

std::shared_ptr<const PlaySong> playSongFrom(CompileResult compiled, const std::string& path, std::uint64_t serial) {
  return songFrom(std::move(compiled), path, serial);
}

std::shared_ptr<const PlaySong> loadPlaySong(const std::string& path, std::uint64_t serial, std::string& error) {
  // Looked at before it is read: a save that lands while it compiles then
  // differs from what is recorded, and is compiled in its turn.
  std::error_code statError;
  // The error_code overloads report a missing file in statError instead of throwing; the size is
  // then skipped and the song records no source time or size.
  const auto time = std::filesystem::last_write_time(path, statError);
  const std::uintmax_t size = statError ? 0 : std::filesystem::file_size(path, statError);
  CompileResult compiled = compileSongFile(path);
  if (!compiled.ok) {
    error = compiled.error;
    return nullptr;
  }
  error.clear();
  std::shared_ptr<PlaySong> song = songFrom(std::move(compiled), path, serial);
  if (!statError) {
    song->sourceTime = time;
    song->sourceSize = size;
  }
  return song;
}

namespace {

// Where each pattern's entries begin.
std::vector<std::int32_t> patternStarts(const SongTables& song) {
  // Prefix sums of patternSizes with patternCount+1 entries, so pattern k's entries are
  // [starts[k], starts[k+1]); for example, sizes 4 and 6 give 0, 4, 10.
  std::vector<std::int32_t> starts(static_cast<std::size_t>(song.patternCount) + 1, 0);
  for (std::int32_t k = 0; k < song.patternCount; ++k) starts[k + 1] = starts[k] + song.patternSizes[k];
  return starts;
}

// Every (address, value) a parameter event of track t's patterns sets,
// sorted: what the devices are told before they prepare.
std::vector<std::uint64_t> foreseenValues(const SongTables& song, const std::vector<std::int32_t>& starts, int t) {
  std::vector<std::uint64_t> values;
  for (std::int32_t p = 0; p < song.orderPositions; ++p) {
    // orders is laid out track by track: track t's pattern at position p is at t*orderPositions+p.
    const std::int32_t k = song.orders[t * song.orderPositions + p];
    for (std::int32_t i = starts[k]; i + 1 < starts[k + 1]; ++i) {
      // A word with kParameterEventBit is followed by its value word; the two are packed into one
      // 64-bit key and i skips the value. The bound i+1 keeps a flagged word from reading past its
      // pattern.
      if (!(song.eventWords[i] & kParameterEventBit)) continue;
      values.push_back(std::uint64_t{song.eventWords[i]} << 32 | song.eventWords[i + 1]);
      ++i;
    }
  }
  // Sorting and removing duplicates makes the result depend only on which values are set, not
  // where or how often.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

bool samePattern(const SongTables& a, const std::vector<std::int32_t>& aStarts, std::int32_t ka, const SongTables& b,
                 const std::vector<std::int32_t>& bStarts, std::int32_t kb) {
  const std::int32_t n = a.patternSizes[ka];
  if (n != b.patternSizes[kb]) return false;
  return std::equal(a.eventTimes + aStarts[ka], a.eventTimes + aStarts[ka] + n, b.eventTimes + bStarts[kb]) &&
         std::equal(a.eventWords + aStarts[ka], a.eventWords + aStarts[ka] + n, b.eventWords + bStarts[kb]);
}

}  // namespace

std::int32_t positionsPlayedAlike(const PlaySong& from, const PlaySong& to) {
  if (from.path.empty() || to.path.empty()) return 0;
  const SongImage& a = from.image;
  const SongImage& b = to.image;
  const auto sameBytes = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
  };
  // Any byte of difference in the patch tables means nothing carries over.
  if (!sameBytes(a.patchCounts, b.patchCounts) || !sameBytes(a.deviceRecords, b.deviceRecords) ||
      !sameBytes(a.connectionRecords, b.connectionRecords) || !sameBytes(a.routeRecords, b.routeRecords) ||
      !sameBytes(a.paramValues, b.paramValues)) {
    return 0;
  }
  const SongTables& sa = from.song;
  const SongTables& sb = to.song;
  // Tempo is compared by its bits rather than as a float value.
  if (std::bit_cast<std::uint32_t>(sa.songTempo) != std::bit_cast<std::uint32_t>(sb.songTempo) ||
      sa.rowsPerPattern != sb.rowsPerPattern) {
    return 0;
  }
  const std::vector<std::int32_t> aStarts = patternStarts(sa);
  const std::vector<std::int32_t> bStarts = patternStarts(sb);
  for (int t = 0; t < kTrackCount; ++t) {
    if (foreseenValues(sa, aStarts, t) != foreseenValues(sb, bStarts, t)) return 0;
  }
  // Only positions both versions have are compared; the count stops at the first position where
  // any track's pattern differs. For example, equal positions 0 and 1 with a changed pattern at 2
  // give 2.
  const std::int32_t positions = std::min(sa.orderPositions, sb.orderPositions);
  std::int32_t alike = 0;
  while (alike < positions) {
    bool same = true;
    for (int t = 0; t < kTrackCount && same; ++t) {
      same = samePattern(sa, aStarts, sa.orders[t * sa.orderPositions + alike], sb, bStarts,
                         sb.orders[t * sb.orderPositions + alike]);
    }
    if (!same) break;
    ++alike;
  }
  // The state at the start of the first position that differs still holds.
  return alike;
}

}  // namespace vellamorn
