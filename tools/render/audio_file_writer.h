// Writes 44100 Hz 16-bit stereo audio in one of the formats of
// output_format.h, to an output classified by output_target.h. A file is
// written under a temporary name beside the target, which takes the target's
// name only on commit, so a failed or interrupted render never leaves a
// partial file under the name the user asked for; a device or a pipe
// (standard output, /dev/null, a FIFO) is written straight. WAV and raw are
// our own writer's, streamed: on a pipe the WAV header says the length is
// unknown, as the tools that write WAV to a pipe do; every other format goes
// through libsndfile. Ogg Opus is written at 48000 Hz, the frames converted
// by libsamplerate as they come; every other format keeps them as they are.
//
// A file can say what song it holds: its title, artist and a comment, in the
// tags of its format. Our WAV writer puts them in a LIST/INFO chunk (INAM,
// IART, ICMT) before the data; libsndfile writes them where its format keeps
// them (Vorbis comments in FLAC, Ogg Vorbis and Ogg Opus; ID3 in MPEG layer
// III, in Latin-1, a character outside it as '?'; the chunks of AIFF, CAF and
// RF64); a format it keeps none in (AU, Wave64) and raw get none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "song/song_image.h"
#include "tools/common/output_target.h"
#include "tools/render/output_format.h"

namespace vellamorn {

// What a file's tags say; an empty one is left out, and a file without any
// is written exactly as it would be without tags.
struct AudioTags {
  std::string title;
  std::string artist;
  std::string comment;
  bool empty() const { return title.empty() && artist.empty() && comment.empty(); }
};

// A song's credits as tags: its title, its author as the artist and its
// credits lines, joined by "\n", as the comment.
AudioTags tagsFor(const SongCredits& credits);

class AudioFileWriter {
 public:
  AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~AudioFileWriter();

  // Opens `target` for `format`, with `tags` where the format has them;
  // false with error() set on failure.
  bool open(const OutputTarget& target, const OutputFormat& format, const AudioTags& tags = {});
  // The same for a path, in the format its extension names.
  bool open(const std::string& path, const AudioTags& tags = {});
  // Appends `frames` interleaved stereo frames, in the sample type of the
  // format's depth: 16-bit integers, 24-bit integers (-8388608 to 8388607,
  // in 32 bits), or floats at full scale 1.0. A codec takes any of them.
  bool write(const std::int16_t* samples, std::int64_t frames);
  bool write(const std::int32_t* samples, std::int64_t frames);
  bool write(const float* samples, std::int64_t frames);
  // Finishes the file, still under its temporary name; several files that
  // belong together are all finished before any is committed.
  bool finish();
  // Finishes the file if that is not done yet and gives it its final name.
  bool commit();
  // Drops the temporary file.
  void abandon();

  // Whether the last failure was the reader of a pipe closing its end: the
  // reader has had enough, which is no error.
  bool readerGone() const { return output_.readerGone() || readerGone_; }
  // Whether the output opened is a terminal.
  bool isTerminal() const { return output_.isTerminal(); }
  // One line saying what went wrong, naming the file.
  const std::string& error() const { return error_; }

 private:
  struct Encoder;  // the file being written, in its format
  struct StreamEncoder;
  struct SndfileEncoder;

  bool fail(const std::string& what);
  template <typename Sample>
  bool writeSamples(const Sample* samples, std::int64_t frames);

  OutputFile output_;
  std::unique_ptr<Encoder> encoder_;
  bool finished_ = false;
  bool readerGone_ = false;
  std::string error_;
};

}  // namespace vellamorn
