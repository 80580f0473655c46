// The audio formats the renderer writes, chosen as the audio tools people
// know choose them: by the output name's extension ("song.ogg"), or by name
// with --format. With libsndfile every format it can write at 44100 Hz
// stereo is on offer: the common names (wav, flac, ogg/oga for Ogg Vorbis,
// opus, mp3, aif/aiff, caf, au, w64, rf64, raw) and the extensions
// libsndfile lists for its other formats. A format is 16-bit PCM where it
// has it, its own codec otherwise (Vorbis, Opus, MPEG layer III). Ogg Opus
// alone is written at 48000 Hz: libopus takes no 44100 Hz input, so the
// writer converts the frames to 48000 Hz on the way, as ffmpeg and sox do
// for Opus. Each is checked by opening a trial stream at the rate it is
// written at, so a format on offer is one that opens. Without libsndfile
// (the Windows build) the renderer writes WAV and raw only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/audio_format.h"

namespace vellamorn {

// The samples a file holds: 16-bit integers (the player's own, the
// default), 24-bit integers, or 32-bit floats (which keep a mix louder than
// full scale unclipped).
enum class SampleDepth { k16, k24, kFloat32 };

// Reads a --bits argument: "16", "24" or "32f". Nothing, with `error` set,
// for anything else.
std::optional<SampleDepth> parseSampleDepth(const std::string& text, std::string& error);

// The rate Ogg Opus is written at: libopus's own, the rate ffmpeg and sox
// convert to for Opus.
inline constexpr int kOpusRateHz = 48000;

struct OutputFormat {
  // The short name --format takes and stems are named with: "wav", "ogg".
  std::string name;
  // What it is, for --help and messages: "Ogg Vorbis".
  std::string description;
  // The libsndfile format (major type | subtype | endianness); 0 for the
  // two formats our own writer handles, WAV and raw.
  int sndfileFormat = 0;
  // WAV (RIFF, 16-bit PCM) or headerless 16-bit little-endian frames, which
  // our own writer streams (also to a pipe, which libsndfile cannot).
  bool wav = false;
  bool raw = false;
  // The rate the file is written at: the synthesizer's 44100 Hz, or 48000
  // Hz for Ogg Opus, whose frames the writer converts to it.
  int fileRate = kSampleRateHz;
  // The samples it holds; a codec (Vorbis, Opus, MPEG layer III) is fed
  // floats and has no depth of its own to choose.
  SampleDepth depth = SampleDepth::k16;
  bool codec = false;
};

// `format` holding samples of `depth`. Nothing, with `error` set to one line,
// when the format cannot hold them ("FLAC holds 16- or 24-bit samples") or
// is a codec, which has no depth to choose.
std::optional<OutputFormat> formatWithDepth(const OutputFormat& format, SampleDepth depth, std::string& error);

// The lower-case extension of the last name in `path` without its dot
// ("out.OGG" -> "ogg"), empty when it has none.
std::string extensionOf(const std::string& path);

// The format called `name` (a --format argument or an extension, any case).
// Nothing, with `error` set to one line, when there is no such format or this
// build cannot write it in stereo at its rate.
std::optional<OutputFormat> formatNamed(const std::string& name, std::string& error);

// The format of an output named `path`: by its extension; WAV for a name
// without one and for standard output ("-").
std::optional<OutputFormat> formatForPath(const std::string& path, std::string& error);

// Every format this build can write, in the order --help lists them, with
// the other names each is known by.
struct FormatEntry {
  OutputFormat format;
  std::vector<std::string> aliases;
};
std::vector<FormatEntry> writableFormats();

// libsndfile's message without its "Error : " prefix.
std::string sndfileMessage(const std::string& text);

// "wav/wave, flac, ogg/oga/vorbis, ..." for --help and messages.
std::string writableFormatList();

}  // namespace vellamorn
