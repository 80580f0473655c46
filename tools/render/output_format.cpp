#include "tools/render/output_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "core/audio_format.h"

#if VELLAMORN_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace vellamorn {

namespace {

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Our own writer's two formats, in every build.
OutputFormat wavFormat() { return {"wav", "WAV, 16-bit PCM", 0, true, false}; }
OutputFormat rawFormat() { return {"raw", "raw 16-bit little-endian stereo frames, no header", 0, false, true}; }

#if VELLAMORN_HAVE_SNDFILE

// The names people use for the common formats, before libsndfile's own list
// (which names several formats "wav" and calls Ogg "oga").
struct Alias {
  const char* name;
  std::vector<const char*> aliases;
  int major;
  int subtype;  // 0: 16-bit PCM, or the format's first subtype that fits
  const char* description;
  int rate = kSampleRateHz;  // the rate the file is written at
};

const std::vector<Alias>& commonFormats() {
  static const std::vector<Alias> table = {
      {"flac", {}, SF_FORMAT_FLAC, 0, "FLAC, 16-bit"},
      {"ogg", {"oga", "vorbis"}, SF_FORMAT_OGG, SF_FORMAT_VORBIS, "Ogg Vorbis"},
      // libopus encodes at 8, 12, 16, 24 and 48 kHz only: the writer
      // converts the frames to 48 kHz.
      {"opus", {}, SF_FORMAT_OGG, SF_FORMAT_OPUS, "Ogg Opus", kOpusRateHz},
      {"mp3", {}, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, "MPEG layer III"},
      {"aiff", {"aif"}, SF_FORMAT_AIFF, 0, "AIFF, 16-bit PCM"},
      {"caf", {}, SF_FORMAT_CAF, 0, "Core Audio File, 16-bit PCM"},
      {"au", {"snd"}, SF_FORMAT_AU, 0, "Sun/NeXT AU, 16-bit PCM"},
      {"w64", {}, SF_FORMAT_W64, 0, "Sony Wave64, 16-bit PCM"},
      {"rf64", {}, SF_FORMAT_RF64, 0, "RF64, 16-bit PCM"},
  };
  return table;
}

// The subtype a major format is written with: the one asked for, else
// 16-bit PCM where the format has it, else its first subtype that fits
// stereo at `rate`. Zero when none does.
int chooseFormat(int major, int subtype, int rate = kSampleRateHz) {
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = kOutputChannels;
  auto fits = [&info, major](int sub) {
    info.format = major | sub;
    return sf_format_check(&info) != 0;
  };
  if (subtype != 0) return fits(subtype) ? major | subtype : 0;
  if (fits(SF_FORMAT_PCM_16)) return major | SF_FORMAT_PCM_16;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO sub = {};
    sub.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub);
    if (fits(sub.format)) return major | sub.format;
  }
  return 0;
}

// The subtypes that code the audio rather than store its samples: they are
// fed floats, and have no sample depth to choose.
bool isCodec(int subtype) {
  return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I ||
         subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

// A stream that keeps nothing: where a trial encoder writes.
struct NullStream {
  sf_count_t position = 0;
  sf_count_t length = 0;
};

SF_VIRTUAL_IO nullStreamIo() {
  SF_VIRTUAL_IO io = {};
  io.get_filelen = [](void* s) { return static_cast<NullStream*>(s)->length; };
  io.seek = [](sf_count_t offset, int whence, void* s) {
    NullStream& n = *static_cast<NullStream*>(s);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? n.position : n.length;
    n.position = std::max<sf_count_t>(0, base + offset);
    return n.position;
  };
  io.read = [](void*, sf_count_t, void*) { return sf_count_t{0}; };
  io.write = [](const void*, sf_count_t count, void* s) {
    NullStream& n = *static_cast<NullStream*>(s);
    n.position += count;
    n.length = std::max(n.length, n.position);
    return count;
  };
  io.tell = [](void* s) { return static_cast<NullStream*>(s)->position; };
  return io;
}

// Opens `format` on a stream that keeps nothing and writes a moment of
// silence: what the real file will do, so that a format that cannot work
// here is refused before any rendering. Empty when it works, else why not.
std::string trial(int format, int rate) {
  NullStream stream;
  SF_VIRTUAL_IO io = nullStreamIo();
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = kOutputChannels;
  info.format = format;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &stream);
  if (!file) return sf_strerror(nullptr);
  static const std::int16_t silence[2 * 1024] = {};
  std::string error;
  if (sf_writef_short(file, silence, 1024) != 1024) error = sf_strerror(file);
  const int closed = sf_close(file);
  if (error.empty() && closed != 0) error = sf_error_number(closed);
  return error;
}

// Every name this build knows, before the trial: our own two formats, the
// common names, then each of libsndfile's majors under its extension where
// that name is still free (libsndfile lists some extensions twice).
std::vector<FormatEntry> knownFormats() {
  std::vector<FormatEntry> known;
  known.push_back({wavFormat(), {"wave"}});
  for (const Alias& alias : commonFormats()) {
    FormatEntry entry{
        {alias.name, alias.description, chooseFormat(alias.major, alias.subtype, alias.rate), false, false, alias.rate},
        {}};
    entry.format.codec = isCodec(alias.subtype);
    for (const char* other : alias.aliases) entry.aliases.push_back(other);
    known.push_back(entry);
  }
  known.push_back({rawFormat(), {"pcm"}});
  auto taken = [&known](const std::string& name) {
    for (const FormatEntry& e : known) {
      if (e.format.name == name || std::find(e.aliases.begin(), e.aliases.end(), name) != e.aliases.end()) {
        return true;
      }
    }
    return false;
  };
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info = {};
    info.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if (!info.extension || taken(info.extension)) continue;
    bool common = false;
    for (const Alias& alias : commonFormats()) common = common || alias.major == info.format;
    if (common || info.format == SF_FORMAT_WAV || info.format == SF_FORMAT_RAW) continue;
    // Sound Designer II opens by file name only, never on the descriptor
    // every output here is written through.
    if (info.format == SF_FORMAT_SD2) continue;
    known.push_back({{info.extension, info.name, chooseFormat(info.format, 0), false, false}, {}});
  }
  return known;
}

#else

std::vector<FormatEntry> knownFormats() { return {{wavFormat(), {"wave"}}, {rawFormat(), {"pcm"}}}; }

#endif

// Whether this build writes `format`; `why` says why not.
bool writable(const OutputFormat& format, std::string& why) {
  if (format.wav || format.raw) return true;
#if VELLAMORN_HAVE_SNDFILE
  const std::string at = " at " + std::to_string(format.fileRate) + " Hz stereo";
  if (format.sndfileFormat == 0) {
    why = "libsndfile cannot write " + format.description + at;
    return false;
  }
  const std::string error = trial(format.sndfileFormat, format.fileRate);
  if (error.empty()) return true;
  why = "libsndfile cannot write " + format.description + at + " (" + sndfileMessage(error) + ")";
  return false;
#else
  why = "this build writes WAV and raw only";
  return false;
#endif
}

}  // namespace

std::optional<SampleDepth> parseSampleDepth(const std::string& text, std::string& error) {
  if (text == "16") return SampleDepth::k16;
  if (text == "24") return SampleDepth::k24;
  if (text == "32f" || text == "32F") return SampleDepth::kFloat32;
  error = "'" + text + "' is not a sample depth (16, 24 or 32f)";
  return std::nullopt;
}

std::optional<OutputFormat> formatWithDepth(const OutputFormat& format, SampleDepth depth, std::string& error) {
  if (depth == format.depth) return format;
  const char* const words = depth == SampleDepth::k24 ? "24-bit" : depth == SampleDepth::kFloat32 ? "32-bit float" : "16-bit";
  if (format.codec) {
    error = format.description + " has no sample depth to choose: its codec takes the audio as it is";
    return std::nullopt;
  }
  OutputFormat deeper = format;
  deeper.depth = depth;
  // "WAV, 16-bit PCM" -> "WAV, 24-bit PCM", "WAV, 32-bit float".
  std::string& text = deeper.description;
  const std::size_t at = text.find("16-bit");
  if (at != std::string::npos) {
    const bool pcmAfter = text.compare(at, 10, "16-bit PCM") == 0;
    text.replace(at, pcmAfter && depth == SampleDepth::kFloat32 ? 10 : 6, words);
  }
  if (format.wav || format.raw) return deeper;
#if VELLAMORN_HAVE_SNDFILE
  const int subtype = depth == SampleDepth::k24 ? SF_FORMAT_PCM_24
                      : depth == SampleDepth::kFloat32 ? SF_FORMAT_FLOAT
                                                       : SF_FORMAT_PCM_16;
  deeper.sndfileFormat = chooseFormat(format.sndfileFormat & SF_FORMAT_TYPEMASK, subtype, format.fileRate);
  if (deeper.sndfileFormat != 0 && trial(deeper.sndfileFormat, deeper.fileRate).empty()) return deeper;
#endif
  // "FLAC, 16-bit" -> "FLAC".
  error = format.description.substr(0, format.description.find(',')) + " cannot hold " + words + " samples";
  return std::nullopt;
}

std::string sndfileMessage(const std::string& text) {
  const std::string prefix = "Error : ";
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

std::string extensionOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return lowerCase(name.substr(dot + 1));
}

std::optional<OutputFormat> formatNamed(const std::string& name, std::string& error) {
  const std::string wanted = lowerCase(name);
  for (const FormatEntry& entry : knownFormats()) {
    const bool matches = entry.format.name == wanted ||
                         std::find(entry.aliases.begin(), entry.aliases.end(), wanted) != entry.aliases.end();
    if (!matches) continue;
    std::string why;
    if (!writable(entry.format, why)) {
      error = why;
      return std::nullopt;
    }
    return entry.format;
  }
#if !VELLAMORN_HAVE_SNDFILE
  static const char* const kLibsndfileNames[] = {"flac", "ogg", "oga", "opus", "mp3", "aif",
                                                 "aiff", "caf", "au",  "w64",  "rf64"};
  for (const char* other : kLibsndfileNames) {
    if (wanted == other) {
      error = "cannot write " + wanted + ": this build writes WAV and raw only";
      return std::nullopt;
    }
  }
#endif
  error = "unknown audio format '" + name + "' (writable: " + writableFormatList() + ")";
  return std::nullopt;
}

std::optional<OutputFormat> formatForPath(const std::string& path, std::string& error) {
  const std::string extension = path == "-" ? std::string() : extensionOf(path);
  if (extension.empty()) return wavFormat();
  return formatNamed(extension, error);
}

std::vector<FormatEntry> writableFormats() {
  std::vector<FormatEntry> formats;
  for (FormatEntry& entry : knownFormats()) {
    std::string why;
    if (writable(entry.format, why)) formats.push_back(std::move(entry));
  }
  return formats;
}

std::string writableFormatList() {
  std::string list;
  for (const FormatEntry& entry : writableFormats()) {
    if (!list.empty()) list += ", ";
    list += entry.format.name;
    for (const std::string& alias : entry.aliases) list += "/" + alias;
  }
  return list;
}

}  // namespace vellamorn
