#include "tools/play/play_song.h"

#include <filesystem>
#include <fstream>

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
    const std::size_t first = line.find_first_not_of(" \t\r\xEF\xBB\xBF");
    if (first == std::string::npos) continue;
    if (line[first] != '#') return {};
    const std::size_t text = line.find_first_not_of("# \t", first);
    if (text == std::string::npos) continue;
    std::string comment = line.substr(text);
    while (!comment.empty() && (comment.back() == '\r' || comment.back() == ' ')) comment.pop_back();
    return comment;
  }
  return {};
}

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

std::int64_t PlaySong::nominalFrame(std::int32_t position) const {
  return static_cast<std::int64_t>(double(position) * song.rowsPerPattern * double(samplesPerRowAt(song.songTempo)));
}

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

}  // namespace vellamorn
