#include "core/audio_format.h"
#include "tools/render/audio_file_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if VELLAMORN_HAVE_SNDFILE
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <atomic>
#include <bit>
#include <chrono>
#endif

namespace vellamorn {

namespace {
constexpr int kRate = kSampleRateHz;
constexpr int kChannels = kOutputChannels;
}  // namespace

#if VELLAMORN_HAVE_SNDFILE

// libsndfile: WAV or FLAC, 16-bit PCM either way.
struct AudioFileWriter::Encoder {
  SNDFILE* file = nullptr;

  ~Encoder() {
    if (file) sf_close(file);
  }

  // Creates a private temporary file from `pattern` (ending in XXXXXX).
  static std::string create(std::string pattern, bool flac, std::unique_ptr<Encoder>& out,
                            std::string& error) {
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      error = std::string("cannot create: ") + std::strerror(errno);
      return {};
    }
    pattern.pop_back();
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    auto encoder = std::make_unique<Encoder>();
    encoder->file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!encoder->file) {
      ::close(fd);
      std::remove(pattern.c_str());
      error = std::string("cannot write audio: ") + sf_strerror(nullptr);
      return {};
    }
    out = std::move(encoder);
    return pattern;
  }

  bool write(const std::int16_t* samples, std::int64_t frames, std::string& error) {
    if (sf_writef_short(file, samples, frames) == frames) return true;
    error = std::string("write failed: ") + sf_strerror(file);
    return false;
  }

  bool finish(std::string& error) {
    const int closed = sf_close(file);
    file = nullptr;
    if (closed == 0) return true;
    error = std::string("cannot finish the file: ") + sf_error_number(closed);
    return false;
  }
};

bool AudioFileWriter::canWriteFlac() { return true; }

#else

// Our own WAV writer for builds without libsndfile: a 44-byte RIFF header
// whose sizes are filled in when the file is finished.
struct AudioFileWriter::Encoder {
  std::FILE* file = nullptr;
  std::uint32_t dataBytes = 0;

  ~Encoder() {
    if (file) std::fclose(file);
  }

  static void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
  }
  static void put32(unsigned char* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
  }
  static void header(unsigned char* h, std::uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, kChannels);
    put32(h + 24, kRate);
    put32(h + 28, kRate * kChannels * 2);
    put16(h + 32, kChannels * 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
  }

  static std::string create(std::string pattern, bool /*flac*/, std::unique_ptr<Encoder>& out,
                            std::string& error) {
    // A name unique enough for one user's renders: time and a counter.
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mixed = stamp ^ (counter++ * 2654435761ull);
    char unique[16];
    std::snprintf(unique, sizeof unique, "%06llx", mixed & 0xFFFFFFull);
    pattern.replace(pattern.size() - 6, 6, unique);
    std::FILE* file = std::fopen(pattern.c_str(), "wb");
    if (!file) {
      error = std::string("cannot create: ") + std::strerror(errno);
      return {};
    }
    auto encoder = std::make_unique<Encoder>();
    encoder->file = file;
    unsigned char h[44];
    header(h, 0);
    if (std::fwrite(h, 1, sizeof h, file) != sizeof h) {
      error = std::string("write failed: ") + std::strerror(errno);
      encoder.reset();
      std::remove(pattern.c_str());
      return {};
    }
    out = std::move(encoder);
    return pattern;
  }

  bool write(const std::int16_t* samples, std::int64_t frames, std::string& error) {
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    const auto count = static_cast<std::size_t>(frames) * kChannels;
    if (std::fwrite(samples, sizeof(std::int16_t), count, file) == count) {
      dataBytes += static_cast<std::uint32_t>(count * sizeof(std::int16_t));
      return true;
    }
    error = std::string("write failed: ") + std::strerror(errno);
    return false;
  }

  bool finish(std::string& error) {
    unsigned char h[44];
    header(h, dataBytes);
    const bool ok = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file) == sizeof h;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (ok && closed) return true;
    error = std::string("cannot finish the file: ") + std::strerror(errno);
    return false;
  }
};

bool AudioFileWriter::canWriteFlac() { return false; }

#endif

AudioFileWriter::AudioFileWriter() = default;

AudioFileWriter::~AudioFileWriter() { abandon(); }

bool AudioFileWriter::isFlacName(const std::string& path) {
  const std::string suffix = ".flac";
  if (path.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool AudioFileWriter::fail(const std::string& what) {
  error_ = path_ + ": " + what;
  abandon();
  return false;
}

bool AudioFileWriter::open(const std::string& path) {
  path_ = path;
  finished_ = false;
  if (path.empty() || path.back() == '/' || path.back() == '\\') return fail("not a file name");
  const bool flac = isFlacName(path);
  if (flac && !canWriteFlac()) return fail("this build writes WAV files only");
  // The temporary file lives in the target's directory so that the final
  // rename stays within one file system.
  std::string error;
  tempPath_ = Encoder::create(path + ".partial-XXXXXX", flac, encoder_, error);
  if (tempPath_.empty()) return fail(error);
  return true;
}

bool AudioFileWriter::write(const std::int16_t* samples, std::int64_t frames) {
  if (!encoder_) return false;
  std::string error;
  if (!encoder_->write(samples, frames, error)) return fail(error);
  return true;
}

bool AudioFileWriter::finish() {
  if (finished_) return true;
  if (!encoder_) return false;
  std::string error;
  const bool finished = encoder_->finish(error);
  encoder_.reset();
  if (!finished) return fail(error);
  finished_ = true;
  return true;
}

bool AudioFileWriter::commit() {
  if (!finish()) return false;
  finished_ = false;
  std::error_code renamed;
  std::filesystem::rename(tempPath_, path_, renamed);
  if (renamed) return fail("cannot rename into place: " + renamed.message());
  tempPath_.clear();
  return true;
}

void AudioFileWriter::abandon() {
  encoder_.reset();
  finished_ = false;
  if (!tempPath_.empty()) {
    std::remove(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace vellamorn
