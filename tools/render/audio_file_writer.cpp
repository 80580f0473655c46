#include "tools/render/audio_file_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/audio_format.h"
#include "tools/common/wav_header.h"
#include "song/song_credits.h"

#if VELLAMORN_HAVE_SNDFILE
#include <fcntl.h>
#include <samplerate.h>
#include <sys/stat.h>
#include <sndfile.h>
#include <unistd.h>
#endif

namespace vellamorn {

namespace {
constexpr int kRate = kSampleRateHz;
constexpr int kChannels = kOutputChannels;
}  // namespace

struct AudioFileWriter::Encoder {
  virtual ~Encoder() = default;
  // Appends frames; false with `error` set.
  virtual bool write(const std::int16_t* samples, std::int64_t frames, std::string& error) = 0;
  virtual bool write(const std::int32_t* samples, std::int64_t frames, std::string& error) = 0;
  virtual bool write(const float* samples, std::int64_t frames, std::string& error) = 0;
  // Completes the stream (header, trailer) while the output is still open.
  virtual bool finish(std::string& error) = 0;
};

// Our own writer: a RIFF header and the frames, or the frames alone, as
// 16-bit or 24-bit little-endian integers or 32-bit floats. The header is
// 44 bytes, or with tags a LIST/INFO chunk between the format and the data.
// The header goes out first with the length "unknown"; on a file
// it is rewritten with the true lengths when the file is finished, on a pipe
// it stays as it is and readers take the data up to the end of the stream.
struct AudioFileWriter::StreamEncoder final : AudioFileWriter::Encoder {
  StreamEncoder(OutputFile& output, bool wav, SampleDepth depth, const AudioTags& tags)
      : output_(output),
        wav_(wav),
        depth_(depth),
        sampleBytes_(depth == SampleDepth::k16 ? 2u : depth == SampleDepth::k24 ? 3u : 4u),
        info_(infoChunk(tags)),
        headerBytes_(kPlainHeaderBytes + info_.size()) {
    buffer_.reserve(kBufferBytes);
  }

  static std::vector<unsigned char> infoChunk(const AudioTags& tags) {
    return wavInfoChunk(tags.title, tags.artist, tags.comment);
  }
  // The header for `dataBytes` of frames, `headerBytes_` long.
  std::vector<unsigned char> header(std::uint32_t dataBytes) const {
    return wavHeader(dataBytes, static_cast<int>(8 * sampleBytes_), depth_ == SampleDepth::kFloat32, info_);
  }

  void start() {
    if (!wav_) return;
    const std::vector<unsigned char> h = header(kWavUnknownLength);
    buffer_.assign(h.begin(), h.end());
  }

  bool flush(std::string& error) {
    if (buffer_.empty()) return true;
    const bool ok = output_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!ok) error = output_.error();
    return ok;
  }

  // The samples' bytes as they lie in memory, little-endian as the file
  // wants them.
  bool writeBytes(const unsigned char* p, std::size_t bytes, std::string& error) {
    static_assert(std::endian::native == std::endian::little, "WAV and raw samples are little-endian");
    if (buffer_.size() + bytes > kBufferBytes && !flush(error)) return false;
    dataBytes_ += bytes;
    if (bytes >= kBufferBytes) {
      if (output_.write(p, bytes)) return true;
      error = output_.error();
      return false;
    }
    buffer_.insert(buffer_.end(), p, p + bytes);
    return true;
  }

  bool write(const std::int16_t* samples, std::int64_t frames, std::string& error) override {
    if (depth_ != SampleDepth::k16) return mismatch(error);
    return writeBytes(reinterpret_cast<const unsigned char*>(samples),
                      static_cast<std::size_t>(frames) * kChannels * sizeof(std::int16_t), error);
  }

  bool write(const std::int32_t* samples, std::int64_t frames, std::string& error) override {
    if (depth_ != SampleDepth::k24) return mismatch(error);
    // Three bytes a sample: the low three of each 32-bit value.
    constexpr std::int64_t kChunk = 4096;
    unsigned char packed[kChunk * 3];
    for (std::int64_t done = 0; done < frames * kChannels; done += kChunk) {
      const std::int64_t n = std::min(kChunk, frames * kChannels - done);
      for (std::int64_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(samples[done + i]);
        packed[3 * i] = static_cast<unsigned char>(v);
        packed[3 * i + 1] = static_cast<unsigned char>(v >> 8);
        packed[3 * i + 2] = static_cast<unsigned char>(v >> 16);
      }
      if (!writeBytes(packed, static_cast<std::size_t>(n) * 3, error)) return false;
    }
    return true;
  }

  bool write(const float* samples, std::int64_t frames, std::string& error) override {
    if (depth_ != SampleDepth::kFloat32) return mismatch(error);
    return writeBytes(reinterpret_cast<const unsigned char*>(samples),
                      static_cast<std::size_t>(frames) * kChannels * sizeof(float), error);
  }

  static bool mismatch(std::string& error) {
    error = "samples of another depth than the file's";
    return false;
  }

  bool finish(std::string& error) override {
    if (!flush(error)) return false;
    if (!wav_ || !output_.seekableFile()) return true;
    // A file can take its true lengths (20 minutes of audio, the renderer's
    // limit, are 212 MB at 16 bits; the header holds up to 4 GiB).
    const std::vector<unsigned char> h =
        header(dataBytes_ < 0xFFFFFFFFu - (headerBytes_ - 8) ? static_cast<std::uint32_t>(dataBytes_)
                                                             : kWavUnknownLength);
    if (!output_.rewind() || !output_.write(h.data(), h.size())) {
      error = output_.error();
      return false;
    }
    return true;
  }

  static constexpr std::size_t kPlainHeaderBytes = 44;
  static constexpr std::size_t kBufferBytes = 1 << 16;
  OutputFile& output_;
  bool wav_;
  SampleDepth depth_;
  std::size_t sampleBytes_;
  std::vector<unsigned char> info_;  // the LIST/INFO chunk, empty without tags
  std::size_t headerBytes_;
  std::vector<unsigned char> buffer_;
  std::uint64_t dataBytes_ = 0;
};

#if VELLAMORN_HAVE_SNDFILE

// libsndfile, on the output's descriptor (which it leaves open). A format
// written at another rate than the synthesizer's (Ogg Opus, at 48000 Hz) gets
// its frames through libsamplerate's converter on the way: block by block as
// they come, the converter's tail flushed when the file is finished. The
// converter and its buffers are made when the file is opened, never per block.
struct AudioFileWriter::SndfileEncoder final : AudioFileWriter::Encoder {
  SNDFILE* file = nullptr;
  SRC_STATE* converter = nullptr;

  ~SndfileEncoder() override {
    if (file) sf_close(file);
    if (converter) src_delete(converter);
  }

  // Frames converted per call: the float copy of the input and the room for
  // what comes out of it (a few frames more than the ratio gives, for the
  // converter's rounding).
  static constexpr int kChunkFrames = 4096;
  double ratio = 1.0;
  bool codec = false;
  std::vector<float> input;  // floats on their way to a codec or the converter
  std::vector<float> output;
  std::vector<int> wide;     // 24-bit samples at libsndfile's 32-bit scale

  // libsndfile refuses a format that must rewind its header on a pipe only
  // after writing part of that header: try it on a pipe of our own first,
  // so that a reader of ours gets nothing at all. Empty when it streams.
  static std::string pipeTrial(int format, int rate) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    // Never wait for a reader: what does not fit is dropped.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = kChannels;
    info.format = format;
    SNDFILE* trial = sf_open_fd(ends[1], SFM_WRITE, &info, SF_FALSE);
    const std::string error = trial ? std::string() : sndfileMessage(sf_strerror(nullptr));
    if (trial) sf_close(trial);
    ::close(ends[0]);
    ::close(ends[1]);
    return error;
  }

  bool open(int fd, int format, int rate, bool codecFormat, const AudioTags& tags, std::string& error) {
    codec = codecFormat;
    input.resize(std::size_t(kChunkFrames) * kChannels);
    wide.resize(std::size_t(kChunkFrames) * kChannels);
    if (::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
      const std::string refused = pipeTrial(format, rate);
      if (!refused.empty()) {
        error = "cannot write audio: " + refused;
        return false;
      }
    }
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = kChannels;
    info.format = format;
    // Where the output can seek (a file, a device), libsndfile writes
    // through our own calls, which keep the system's error: its MPEG layer
    // III writer never looks at what a write returned, and its other
    // writers name a failed write after their codec ("problem with
    // initialization of the flac decoder") rather than "No space left on
    // device". A pipe keeps libsndfile's own way, which knows it cannot
    // seek.
    descriptor = fd;
    if (::lseek(fd, 0, SEEK_CUR) >= 0) {
      static SF_VIRTUAL_IO io = descriptorIo();
      file = sf_open_virtual(&io, SFM_WRITE, &info, this);
    } else {
      file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    }
    if (!file || systemError != 0) {
      error = "cannot write audio: " + (systemError != 0 ? std::string(std::strerror(systemError))
                                                          : sndfileMessage(sf_strerror(nullptr)));
      return false;
    }
    if (rate != kRate) {
      // libsamplerate's medium-quality sinc converter: its pass band is 90%
      // of the song's (to 19.8 kHz, about where Opus stops coding), its
      // signal-to-noise ratio 121 dB, far beyond the codec's, and it costs
      // a small part of the render (the best one costs three times as much
      // for nothing Opus keeps).
      int code = 0;
      converter = src_new(SRC_SINC_MEDIUM_QUALITY, kChannels, &code);
      if (!converter) {
        error = std::string("cannot convert to ") + std::to_string(rate) + " Hz: " + src_strerror(code);
        return false;
      }
      ratio = double(rate) / kRate;
      output.resize(std::size_t(outputRoom()) * kChannels);
    }
    // The lossy codecs at a quality meant for listening, not for size:
    // Vorbis at quality 0.6 (about 190 kbit/s), MPEG layer III at variable
    // bit rate level 2 (about 190 kbit/s).
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_OPUS) {
      // 160 kbit/s (libsndfile gives 6 to 256 kbit/s per channel over levels
      // 1 to 0), variable as libopus chooses; the header keeps the rate the
      // song was made at.
      double level = 1.0 - (80000.0 - 6000.0) / 250000.0;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
      int original = kRate;
      sf_command(file, SFC_SET_ORIGINAL_SAMPLERATE, &original, sizeof original);
    } else if (subtype == SF_FORMAT_VORBIS) {
      double level = 0.4;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    } else if (subtype == SF_FORMAT_MPEG_LAYER_III) {
      int mode = SF_BITRATE_MODE_VARIABLE;
      sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
      double level = 0.2;
      sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    // Before the first frames, which write the header the strings go in. A
    // format that keeps none refuses them, and goes without.
    const bool latin1 = subtype == SF_FORMAT_MPEG_LAYER_III;
    const auto tag = [&](int kind, const std::string& text) {
      if (!text.empty()) sf_set_string(file, kind, (latin1 ? latin1Of(text) : text).c_str());
    };
    tag(SF_STR_TITLE, tags.title);
    tag(SF_STR_ARTIST, tags.artist);
    tag(SF_STR_COMMENT, tags.comment);
    return true;
  }

  // libsndfile hands MPEG layer III strings to LAME's ID3 writer, which marks
  // them as Latin-1: UTF-8 given as it is would read back as other letters.
  // A character Latin-1 lacks becomes '?'.
  static std::string latin1Of(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = utf8Length(text, at);
      if (length == 0) {
        out += '?';
        ++at;
        continue;
      }
      std::uint32_t code = static_cast<unsigned char>(text[at]);
      if (length > 1) {
        code &= 0xFFu >> (length + 1);
        for (std::size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
      }
      out += code < 0x100 ? static_cast<char>(code) : '?';
      at += length;
    }
    return out;
  }

  // A codec is fed floats, whatever the samples come as: libsndfile 1.2's
  // MPEG layer III encoder turns 16-bit input into noise, and Vorbis and
  // Opus take floats in any case. Integers become floats exactly (full
  // scale 32768 or 8388608, as libsndfile itself scales them).
  template <typename Sample>
  bool writeAsFloats(const Sample* samples, std::int64_t frames, float scale, std::string& error) {
    while (frames > 0) {
      const int chunk = int(std::min<std::int64_t>(frames, kChunkFrames));
      for (int i = 0; i < chunk * kChannels; ++i) input[i] = static_cast<float>(samples[i]) * scale;
      if (!writeInput(chunk, error)) return false;
      samples += std::ptrdiff_t(chunk) * kChannels;
      frames -= chunk;
    }
    return true;
  }

  // The first `frames` frames of `input`, converted to the file's rate
  // where it has another.
  bool writeInput(int frames, std::string& error) {
    if (converter) return convert(frames, false, error);
    errno = 0;
    if (sf_writef_float(file, input.data(), frames) == frames) return unnoticed(error);
    return writeFailed(error);
  }

  bool write(const std::int16_t* samples, std::int64_t frames, std::string& error) override {
    if (floatsOnly()) return writeAsFloats(samples, frames, 1.0f / 32768.0f, error);
    errno = 0;
    if (sf_writef_short(file, samples, frames) == frames) return unnoticed(error);
    return writeFailed(error);
  }

  bool write(const std::int32_t* samples, std::int64_t frames, std::string& error) override {
    if (floatsOnly()) return writeAsFloats(samples, frames, 1.0f / 8388608.0f, error);
    // libsndfile's integers are at 32-bit full scale: a 24-bit value moves
    // up a byte.
    while (frames > 0) {
      const int chunk = int(std::min<std::int64_t>(frames, kChunkFrames));
      for (int i = 0; i < chunk * kChannels; ++i) {
        wide[i] = static_cast<int>(static_cast<std::uint32_t>(samples[i]) << 8);
      }
      errno = 0;
      if (sf_writef_int(file, wide.data(), chunk) != chunk || systemError != 0) return writeFailed(error);
      samples += std::ptrdiff_t(chunk) * kChannels;
      frames -= chunk;
    }
    return true;
  }

  bool write(const float* samples, std::int64_t frames, std::string& error) override {
    if (converter) return writeAsFloats(samples, frames, 1.0f, error);
    errno = 0;
    if (sf_writef_float(file, samples, frames) == frames) return unnoticed(error);
    return writeFailed(error);
  }

  bool floatsOnly() const { return codec || converter; }

  bool writeFailed(std::string& error) {
    pipeClosed = errno == EPIPE;
    error = "write failed: " + (systemError != 0 ? std::string(std::strerror(systemError))
                                                 : sndfileMessage(sf_strerror(file)));
    return false;
  }

  // A write that failed without libsndfile noticing: only our own calls
  // know of it.
  bool unnoticed(std::string& error) {
    if (systemError == 0) return true;
    error = std::string("write failed: ") + std::strerror(systemError);
    return false;
  }

  // The calls libsndfile writes a seekable output through: plain system
  // calls on the descriptor, each failure's errno kept (the first one).
  static SF_VIRTUAL_IO descriptorIo() {
    SF_VIRTUAL_IO io = {};
    io.get_filelen = [](void* self) -> sf_count_t {
      struct stat st = {};
      return ::fstat(static_cast<SndfileEncoder*>(self)->descriptor, &st) == 0 ? sf_count_t(st.st_size) : -1;
    };
    io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
      return ::lseek(static_cast<SndfileEncoder*>(self)->descriptor, off_t(offset), whence);
    };
    io.read = [](void* data, sf_count_t bytes, void* self) -> sf_count_t {
      const ssize_t got = ::read(static_cast<SndfileEncoder*>(self)->descriptor, data, std::size_t(bytes));
      return got < 0 ? 0 : got;
    };
    io.write = [](const void* data, sf_count_t bytes, void* self) -> sf_count_t {
      auto& encoder = *static_cast<SndfileEncoder*>(self);
      const auto* p = static_cast<const char*>(data);
      sf_count_t done = 0;
      while (done < bytes) {
        const ssize_t put = ::write(encoder.descriptor, p + done, std::size_t(bytes - done));
        if (put > 0) {
          done += put;
        } else if (put < 0 && errno == EINTR) {
          continue;
        } else {
          if (encoder.systemError == 0) encoder.systemError = put < 0 ? errno : ENOSPC;
          break;
        }
      }
      return done;
    };
    io.tell = [](void* self) -> sf_count_t {
      return ::lseek(static_cast<SndfileEncoder*>(self)->descriptor, 0, SEEK_CUR);
    };
    return io;
  }

  int descriptor = -1;
  int systemError = 0;

  int outputRoom() const { return int(kChunkFrames * ratio) + 16; }

  // Converts the first `frames` frames of `input` and writes what comes out;
  // at the end of the input, also everything the converter still holds.
  bool convert(int frames, bool endOfInput, std::string& error) {
    SRC_DATA data = {};
    data.data_in = input.data();
    data.input_frames = frames;
    data.data_out = output.data();
    data.output_frames = outputRoom();
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio;
    for (;;) {
      if (const int code = src_process(converter, &data)) {
        error = std::string("cannot convert the audio: ") + src_strerror(code);
        return false;
      }
      errno = 0;
      if (data.output_frames_gen > 0 &&
          (sf_writef_float(file, output.data(), data.output_frames_gen) != data.output_frames_gen ||
           systemError != 0)) {
        return writeFailed(error);
      }
      data.data_in += data.input_frames_used * kChannels;
      data.input_frames -= data.input_frames_used;
      const bool moved = data.input_frames_used > 0 || data.output_frames_gen > 0;
      if (!moved || (data.input_frames == 0 && !endOfInput)) return true;
    }
  }

  bool finish(std::string& error) override {
    if (converter && !convert(0, true, error)) return false;
    const int closed = sf_close(file);
    file = nullptr;
    if (systemError != 0) {
      error = std::string("cannot finish the file: ") + std::strerror(systemError);
      return false;
    }
    if (closed == 0) return true;
    error = std::string("cannot finish the file: ") + sf_error_number(closed);
    return false;
  }

  bool pipeClosed = false;
};

#endif

AudioFileWriter::AudioFileWriter() = default;

AudioFileWriter::~AudioFileWriter() { abandon(); }

bool AudioFileWriter::fail(const std::string& what) {
  const std::string name = output_.target().shownName;
  error_ = what.rfind(name + ": ", 0) == 0 ? what : name + ": " + what;
  abandon();
  return false;
}

AudioTags tagsFor(const SongCredits& credits) {
  AudioTags tags{credits.title, credits.author, {}};
  for (std::size_t i = 0; i < credits.lines.size(); ++i) {
    if (i > 0) tags.comment += '\n';
    tags.comment += credits.lines[i];
  }
  return tags;
}

bool AudioFileWriter::open(const std::string& path, const AudioTags& tags) {
  std::string error;
  const std::optional<OutputTarget> target = classifyOutput(path, error);
  if (!target) {
    error_ = error;
    return false;
  }
  const std::optional<OutputFormat> format = formatForPath(path, error);
  if (!format) {
    error_ = path + ": " + error;
    return false;
  }
  return open(*target, *format, tags);
}

bool AudioFileWriter::open(const OutputTarget& target, const OutputFormat& format, const AudioTags& tags) {
  abandon();
  error_.clear();
  readerGone_ = false;
  if (!output_.open(target)) return fail(output_.error());
  std::string error;
  if (format.wav || format.raw) {
    // Raw frames have nowhere to keep tags.
    auto encoder = std::make_unique<StreamEncoder>(output_, format.wav, format.depth, format.wav ? tags : AudioTags());
    encoder->start();
    encoder_ = std::move(encoder);
    return true;
  }
#if VELLAMORN_HAVE_SNDFILE
  auto encoder = std::make_unique<SndfileEncoder>();
  if (!encoder->open(output_.descriptor(), format.sndfileFormat, format.fileRate, format.codec, tags, error)) {
    return fail(error);
  }
  encoder_ = std::move(encoder);
  return true;
#else
  return fail("this build writes WAV and raw only");
#endif
}

bool AudioFileWriter::write(const std::int16_t* samples, std::int64_t frames) { return writeSamples(samples, frames); }
bool AudioFileWriter::write(const std::int32_t* samples, std::int64_t frames) { return writeSamples(samples, frames); }
bool AudioFileWriter::write(const float* samples, std::int64_t frames) { return writeSamples(samples, frames); }

template <typename Sample>
bool AudioFileWriter::writeSamples(const Sample* samples, std::int64_t frames) {
  if (!encoder_) return false;
  std::string error;
  if (encoder_->write(samples, frames, error)) return true;
#if VELLAMORN_HAVE_SNDFILE
  if (auto* sndfile = dynamic_cast<SndfileEncoder*>(encoder_.get())) readerGone_ = sndfile->pipeClosed;
#endif
  return fail(error);
}

bool AudioFileWriter::finish() {
  if (finished_) return true;
  if (!encoder_) return false;
  std::string error;
  const bool finished = encoder_->finish(error);
  encoder_.reset();
  if (!finished) return fail(error);
  if (!output_.close()) return fail(output_.error());
  finished_ = true;
  return true;
}

bool AudioFileWriter::commit() {
  if (!finish()) return false;
  finished_ = false;
  if (!output_.commit()) return fail(output_.error());
  return true;
}

void AudioFileWriter::abandon() {
  encoder_.reset();
  finished_ = false;
  output_.abandon();
}

}  // namespace vellamorn
