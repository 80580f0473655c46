/*
 * Writes 16-bit stereo PCM at 44100 Hz to a WAV or FLAC file through libsndfile, building it in a
 * temporary file beside the target. open creates that file and the sndfile handle, write appends
 * frames, and commit closes the handle and renames the file onto the target. Any failure, and the
 * destructor, goes through abandon, which closes the handle and deletes the temporary file, so the
 * target name only receives a finished file.
 */
#include "tools/audio_file_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellamorn {

namespace {
constexpr int kRate = 44100;
constexpr int kChannels = 2;
}  // namespace

AudioFileWriter::~AudioFileWriter() { abandon(); }

bool AudioFileWriter::isFlacName(const std::string& path) {
  const std::string suffix = ".flac";
  if (path.size() < suffix.size()) return false;
  // Compares the suffix with the path's last five characters lowercased, so "song.FLAC" also picks
  // FLAC.
  return std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Every failure discards the partial file, so later write and commit calls return false.
bool AudioFileWriter::fail(const std::string& what) {
  error_ = path_ + ": " + what;
  abandon();
  return false;
}

bool AudioFileWriter::open(const std::string& path) {
  path_ = path;
  if (path.empty() || path.back() == '/') return fail("not a file name");

  // The temporary file lives in the target's directory so that the final
  // rename stays within one file system.
  std::string pattern = path + ".partial-XXXXXX";
  // mkstemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(std::string("cannot create: ") + std::strerror(errno));
  tempPath_ = name.data();
  // mkstemp makes the file private; give it the permissions a new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  SF_INFO info = {};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = (isFlacName(path) ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  // With SF_TRUE, sf_close also closes fd; only a failed open must close it by hand.
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file_) {
    ::close(fd);
    return fail(std::string("cannot write audio: ") + sf_strerror(nullptr));
  }
  return true;
}

bool AudioFileWriter::write(const std::int16_t* samples, std::int64_t frames) {
  if (!file_) return false;
  if (sf_writef_short(file_, samples, frames) != frames) {
    return fail(std::string("write failed: ") + sf_strerror(file_));
  }
  return true;
}

bool AudioFileWriter::commit() {
  if (!file_) return false;
  const int closed = sf_close(file_);
  // Cleared before any check so that abandon, called from fail, does not close the handle twice.
  file_ = nullptr;
  if (closed != 0) return fail(std::string("cannot finish the file: ") + sf_error_number(closed));
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    return fail(std::string("cannot rename into place: ") + std::strerror(errno));
  }
  // After a successful rename the destructor's abandon has nothing left to remove.
  tempPath_.clear();
  return true;
}

void AudioFileWriter::abandon() {
  if (file_) {
    sf_close(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    std::remove(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace vellamorn
