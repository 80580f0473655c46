// Writes 44100 Hz 16-bit stereo audio to a WAV file, or FLAC when the name
// ends in ".flac" (where libsndfile is available). The samples go to a
// temporary file beside the target, which takes the target's name only on
// commit, so a failed or interrupted render never leaves a partial file under
// the name the user asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vellamorn {

class AudioFileWriter {
 public:
  AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~AudioFileWriter();

  // Creates the temporary file; false with error() set on failure.
  bool open(const std::string& path);
  // Appends `frames` interleaved stereo frames.
  bool write(const std::int16_t* samples, std::int64_t frames);
  // Finishes the file, still under its temporary name; several files that
  // belong together are all finished before any is committed.
  bool finish();
  // Finishes the file if that is not done yet and gives it its final name.
  bool commit();
  // Drops the temporary file.
  void abandon();

  // One line saying what went wrong, naming the file.
  const std::string& error() const { return error_; }

  static bool isFlacName(const std::string& path);
  // Whether this build can write FLAC (it always writes WAV).
  static bool canWriteFlac();

 private:
  struct Encoder;  // the file being written, in its format

  bool fail(const std::string& what);

  std::string path_;
  std::string tempPath_;
  std::unique_ptr<Encoder> encoder_;
  bool finished_ = false;
  std::string error_;
};

}  // namespace vellamorn
