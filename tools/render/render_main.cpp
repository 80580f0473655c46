// vellamorn-render: renders the song to an audio file as fast as the machine
// allows, with exactly the samples the player streams; or, given a song
// source, renders that instead, through the same compiler the build uses.
// The format follows the output's name (or --format); "-" streams WAV, raw
// frames or another format that streams to standard output. It renders the
// whole song or an excerpt (--start, --end), can change the level (--gain),
// and in the same pass can write each channel's contribution to a file of
// its own (--stems) and measure the mix (--report), and it can leave channels
// out of the mix (--mute, --solo). Everything it can check (the options, the
// format, where the output goes, the song source) is checked before the
// first block is rendered.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/common/command_line.h"
#include "tools/common/out_of_memory.h"
#include "tools/common/output_target.h"
#include "tools/common/standard_output.h"
#include "tools/measure/loudness_meter.h"
#include "tools/measure/mix_meter.h"
#include "tools/measure/mix_report.h"
#include "tools/measure/spectrum_meter.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/channel_selection.h"
#include "tools/render/output_format.h"
#include "tools/render/render_range.h"
#include "tools/render/sample_converter.h"
#include "tools/render/song_info.h"
#include "tools/render/stem_writer.h"
#include "tools/songc/channel_labels.h"
#include "tools/songc/song_compiler.h"

namespace {

const char* const kProgram = "vellamorn-render";
constexpr double kMaxMinutesLimit = 10000.0;

std::atomic<bool> interrupted{false};

// What a render ended at once says, made before the signals are caught: a
// handler may only write it.
char endedAtOnce[600] = "vellamorn-render: interrupted\n";

// Ends the program now, removing every temporary file and folder made for
// the output.
extern "C" void endAtOnce(int) {
  vellamorn::removeTemporaryFilesNow();
#ifndef _WIN32
  const ssize_t ignored = ::write(STDERR_FILENO, endedAtOnce, std::strlen(endedAtOnce));
  (void)ignored;
#endif
  std::_Exit(130);
}

// The first Ctrl+C (or SIGTERM, or a hang-up) is seen between two blocks: the
// render stops there and removes what it wrote. A second one ends the
// program at once, for a render that does not get there, and still removes
// every temporary file. So does the first when the render has not got there
// within a second (a reader of a named pipe that takes nothing keeps a write
// waiting for ever).
extern "C" void onInterrupt(int signal) {
  if (interrupted.exchange(true)) endAtOnce(signal);
#ifndef _WIN32
  ::alarm(1);
#endif
}

// Catches `signal` with `handler`, without restarting a write it breaks into.
void catchSignal(int signal, void (*handler)(int)) {
#ifdef _WIN32
  std::signal(signal, handler);
#else
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(signal, &action, nullptr);
#endif
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, what.c_str());
  return vellamorn::kExitUsage;
}

// One line on a terminal, redrawn in place:
// "[#########-----------]  1:23 of 3:31   95.3x real time   0:02 left"
class Progress {
 public:
  // `label` leads the line ("measuring ").
  Progress(bool shown, std::int64_t nominalFrames, std::string label = {})
      : shown_(shown), nominal_(std::max<std::int64_t>(1, nominalFrames)), label_(std::move(label)) {}

  void show(std::int64_t frames, double wallSeconds) {
    if (!shown_ || wallSeconds - lastShown_ < 0.1) return;
    lastShown_ = wallSeconds;
    constexpr int kWidth = 24;
    const double done = std::min(1.0, double(frames) / double(nominal_));
    const int filled = static_cast<int>(done * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    const double audio = double(frames) / vellamorn::kSampleRateHz;
    const double speed = wallSeconds > 0 ? audio / wallSeconds : 0.0;
    // The time left comes from the pace since the first line: the start-up
    // before it renders nothing and would make the first estimates absurd.
    if (firstWall_ < 0) {
      firstWall_ = wallSeconds;
      firstFrames_ = frames;
    }
    const double pace = wallSeconds - firstWall_ >= 0.5
                            ? double(frames - firstFrames_) / (wallSeconds - firstWall_)
                            : 0.0;
    std::string left = "   --:-- left";
    if (pace > 0 && frames < nominal_) {
      left = "   " + vellamorn::songTime(vellamorn::saturatedFrames(double(nominal_ - frames) / pace *
                                                                     vellamorn::kSampleRateHz)) + " left";
    }
    const int written =
        std::fprintf(stderr, "\r%s[%s] %s of %s  %6.1fx real time%s ", label_.c_str(), bar,
                     vellamorn::songTime(frames).c_str(),
                     vellamorn::songTime(nominal_).c_str(), speed, left.c_str());
    // The line may have become shorter: blank what the last one left.
    if (written < width_) std::fprintf(stderr, "%*s", width_ - written, "");
    width_ = std::max(width_, written);
    std::fflush(stderr);
  }

  bool shown() const { return shown_; }
  std::int64_t nominal() const { return nominal_; }

  void clear() {
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  bool shown_;
  std::int64_t nominal_;
  std::string label_;
  double firstWall_ = -1.0;
  std::int64_t firstFrames_ = 0;
  double lastShown_ = -1.0;
  int width_ = 0;
};

// The mix and, when they are captured, every channel's contribution, scaled
// by `gain` ahead of the conversion to 16 bits that follows it.
void applyGain(double gain, vellamorn::SampleBuffer& mix, vellamorn::SampleBuffer* channels, int first, int frames,
               std::int16_t* block) {
  for (int lr = 0; lr < 2; ++lr) {
    const float* x = mix.data[lr];
    for (int k = first; k < first + frames; ++k) {
      block[2 * k + lr] = vellamorn::pcmSample(static_cast<float>(static_cast<double>(x[k]) * gain));
    }
  }
  if (!channels) return;
  for (int c = 0; c < vellamorn::kChannelCount; ++c) {
    for (int lr = 0; lr < 2; ++lr) {
      float* x = channels[c].data[lr];
      for (int k = first; k < first + frames; ++k) x[k] = static_cast<float>(static_cast<double>(x[k]) * gain);
    }
  }
}

// What the first pass of --normalize finds in the mix it will write: its
// largest sample and true peak and its integrated loudness, at the mix's
// own level (no gain), before any clipping.
struct MixLevels {
  bool complete = false;  // false: interrupted, or the song did not end
  double samplePeak = 0.0;
  double truePeakDb = 0.0;  // NaN without libebur128
  double loudness = 0.0;    // LUFS; NaN without libebur128
};

// Renders the mix of `heard` over the range as the real render will, and
// measures it; nothing is written. The synth lives only for this pass, so
// the second one has the memory to itself.
MixLevels measureMix(const vellamorn::SongTables& song, const vellamorn::PatchTables& patch, int threads,
                     std::uint32_t heard, const std::optional<vellamorn::SongPoint>& start,
                     const std::optional<vellamorn::SongPoint>& end, std::int64_t maxFrames, Progress& progress,
                     const std::function<double()>& elapsed) {
  MixLevels levels;
  auto synth = std::make_unique<vellamorn::Synth>(song, patch, vellamorn::builtinDevices());
  synth->setThreads(threads);
  synth->startUp();
  synth->setMixChannels(heard);
  vellamorn::RenderRange range(start, end);
  vellamorn::LoudnessMeter meter(1);
  // The mix's levels as a float file would hold them: unclipped, at gain 1.
  vellamorn::SampleConverter levelsOf(vellamorn::SampleDepth::kFloat32);
  std::int64_t frames = 0;
  do {
    synth->renderMix();
    const vellamorn::RenderRange::Slice slice =
        range.slice(frames, vellamorn::kBlockFrames, synth->sequencer().songPosition);
    frames += vellamorn::kBlockFrames;
    if (slice.frames > 0) {
      levelsOf.convert(synth->mix(), slice.first, slice.frames);
      meter.add(0, levelsOf.float32(), slice.frames);
    }
    if (range.done(frames)) break;
    if (interrupted || (frames >= maxFrames && synth->keepPlaying())) return levels;
    progress.show(frames, elapsed());
  } while (synth->keepPlaying());
  progress.clear();
  levels.complete = true;
  levels.samplePeak = levelsOf.peak();
  levels.truePeakDb = meter.truePeakDb();
  levels.loudness = meter.integrated();
  return levels;
}

// The gain --normalize writes with, in dB, and how the summary says it.
struct Normalization {
  double gainDb = 0.0;
  std::string summary;
};

Normalization normalization(const MixLevels& levels, std::optional<double> loudnessTarget) {
  constexpr double kPeakCeilingDb = -1.0;
  char text[160];
  Normalization n;
  if (levels.samplePeak == 0.0) {
    n.summary = "silent, so not normalized";
    return n;
  }
  // Without libebur128 the sample peak stands in for the true peak.
  const bool measured = std::isfinite(levels.truePeakDb);
  const double peakDb = measured ? levels.truePeakDb : 20.0 * std::log10(levels.samplePeak);
  const char* const unit = measured ? "dBTP" : "dBFS";
  const double peakGain = kPeakCeilingDb - peakDb;
  if (!loudnessTarget) {
    n.gainDb = peakGain;
    std::snprintf(text, sizeof text, "normalized by %+.1f dB to a peak of %.1f %s", n.gainDb, kPeakCeilingDb, unit);
  } else if (!std::isfinite(levels.loudness)) {
    // Too short or too quiet to gate: the peak is all there is to go by.
    n.gainDb = peakGain;
    std::snprintf(text, sizeof text, "too short or quiet to measure its loudness; normalized by %+.1f dB to a peak of %.1f %s",
                  n.gainDb, kPeakCeilingDb, unit);
  } else if (*loudnessTarget - levels.loudness <= peakGain) {
    n.gainDb = *loudnessTarget - levels.loudness;
    std::snprintf(text, sizeof text, "normalized by %+.1f dB to %.1f LUFS (peak %.1f %s)", n.gainDb, *loudnessTarget,
                  peakDb + n.gainDb, unit);
  } else {
    // Louder would clip: the peak ceiling wins.
    n.gainDb = peakGain;
    std::snprintf(text, sizeof text, "normalized by %+.1f dB to %.1f LUFS, held there by the peak ceiling of %.1f %s",
                  n.gainDb, levels.loudness + n.gainDb, kPeakCeilingDb, unit);
  }
  n.gainDb = std::clamp(n.gainDb, -200.0, 60.0);
  n.summary = text;
  return n;
}

// 93412 -> "93,412".
std::string withThousands(std::int64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

int main(int argc, char** argv) {
  vellamorn::checkStandardOutputAtExit(kProgram);
  vellamorn::reportOutOfMemory(kProgram);
  std::string outputPath = "vellamorn.wav";
  std::string songPath;
  std::string stemsDir;
  std::string formatName;
  std::string startText;
  std::string endText;
  std::string muteText;
  std::string soloText;
  double gainDb = 0.0;
  std::string bitsText;
  bool dither = false;
  bool normalize = false;
  std::optional<double> loudnessTarget;
  bool raw = false;
  bool report = false;
  bool quiet = false;
  double maxMinutes = 20.0;
  // One per core: the channels of each block render side by side.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  CLI::App app{
      "Renders the song of 'Vellamorn' to a 44100 Hz stereo audio file, with exactly the samples\n"
      "the player plays (16-bit, or the format's codec; Ogg Opus converted to 48000 Hz).",
      "vellamorn-render"};
  app.add_option("output", outputPath,
                 "Output file, in the format its extension names (WAV for a name without one); "
                 "'-' writes WAV to standard output (with --format, any format that streams)")
      ->capture_default_str();
  app.add_option("--format", formatName, "Write this format whatever the output's name (see the list below)")
      ->type_name("NAME");
  app.add_flag("--raw", raw, "Write headerless 16-bit little-endian stereo frames (the same as --format raw)");
  app.add_option("--song", songPath,
                 "Render this song source instead of the compiled-in song ('-': read it from standard input); "
                 "its title, author and credits lines become the files' tags")
      ->type_name("FILE");
  std::string infoPath;
  CLI::Option* const infoOption =
      app.add_option("--info", infoPath,
                     "Print the song's title, nominal length, order positions, tempo and channels (labels and "
                     "devices) and exit without rendering: SONG's, --song's, or the compiled-in song's")
          ->expected(0, 1)
          ->type_name("[SONG]");
  app.add_option("--start", startText,
                 "Write from here: an order position, a bare number (the moment it begins), or a time: "
                 "seconds as 8s or 8.5s, or m:ss, m:ss.fff; the song plays from its start up to here unheard")
      ->type_name("POS|TIME");
  app.add_option("--end", endText,
                 "Stop writing here (exclusive): an order position (a bare number) or a time (8s, 1:15.250); "
                 "at most the song's natural end")
      ->type_name("POS|TIME");
  app.add_option("--mute", muteText,
                 "Leave these channels out of the mix: numbers 0-13 or labels, as --report and --stems name "
                 "them, separated by commas; they still play unheard, so every other channel sounds as it "
                 "does in the whole mix")
      ->type_name("CH[,CH...]");
  app.add_option("--solo", soloText, "Mix only these channels (less any of --mute)")->type_name("CH[,CH...]");
  app.add_option("--gain", gainDb,
                 "Change the level of the mix and the stems by DB decibels (-200 to 60) before the conversion "
                 "to 16 bits (clipping at full scale)")
      ->type_name("DB")
      ->check(vellamorn::numberCheck({-200.0, 60.0}));
  app.add_option("--bits", bitsText,
                 "Sample depth where the format has one: 16 (the default, the player's own samples), 24, or "
                 "32f (floats, which keep a mix louder than full scale unclipped)")
      ->type_name("16|24|32f");
  app.add_flag("--dither", dither,
               "Add triangular (TPDF) dither of one step ahead of rounding to 16 or 24 bits (the same "
               "dither on every render)");
  app.add_flag("--normalize", normalize,
               "Render twice: measure, then write with the gain that brings the true peak to -1 dBTP "
               "(or, with --loudness, the integrated loudness to LUFS, never past -1 dBTP)");
  app.add_option("--loudness", loudnessTarget,
                 "With --normalize (which it implies): the integrated loudness to reach, in LUFS")
      ->type_name("LUFS")
      ->check(vellamorn::numberCheck({-70.0, 0.0}));
  app.add_option("--stems", stemsDir,
                 "Also write each channel's contribution to the mix, scaled and converted as the mix is, "
                 "to DIR/<channel>-<label> in the output's format (DIR is created if missing); "
                 "a channel that is silent throughout gets no file")
      ->type_name("DIR");
  app.add_flag("--report", report,
               vellamorn::LoudnessMeter::available()
                   ? "Print the mix measured per order position and over the whole song: loudness (LUFS), "
                     "peaks, clipped samples, each channel's level"
                   : "Print the mix measured per order position and over the whole song: peaks, clipped "
                     "samples, each channel's level (this build has no libebur128: no loudness or true peak)");
  app.add_option("--max-minutes", maxMinutes,
                 "Give up (writing nothing) if the song has not ended after this much audio (above 0, at most "
                 "10000), and say which channels still sound")
      ->capture_default_str()
      // From a fraction of a block to about a week of audio.
      ->check(vellamorn::numberCheck({0.0, kMaxMinutesLimit, false, true}))
      ->type_name("MINUTES");
  app.add_option("--threads", threads,
                 "Render each block's channels on this many threads, 1 to 64 (the same samples for any number; "
                 "default: one per core)")
      ->check(vellamorn::numberCheck({1, 64, true}))
      ->type_name("N");
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors (and the report when asked for)");
  vellamorn::addVersionFlag(app, kProgram);
  app.footer([] { return "Formats this build writes: " + vellamorn::writableFormatList() + "."; });
  if (const std::optional<int> exit = vellamorn::parseCommandLine(app, kProgram, argc, argv)) return *exit;
  if (infoOption->count() > 0) return vellamorn::printSongInfo(infoPath.empty() ? songPath : infoPath);

  // The format, the range and the output are settled before anything else,
  // so a mistake costs no rendering.
  if (raw) {
    if (!formatName.empty() && formatName != "raw") return usageError("--raw and --format " + formatName + " disagree");
    formatName = "raw";
  }
  std::string error;
  std::optional<vellamorn::OutputFormat> format =
      formatName.empty() ? vellamorn::formatForPath(outputPath, error) : vellamorn::formatNamed(formatName, error);
  if (!format) return usageError((formatName.empty() ? outputPath + ": " : std::string("--format: ")) + error);
  if (!bitsText.empty()) {
    const std::optional<vellamorn::SampleDepth> depth = vellamorn::parseSampleDepth(bitsText, error);
    if (!depth) return usageError("--bits: " + error);
    if (!(format = vellamorn::formatWithDepth(*format, *depth, error))) return usageError("--bits " + bitsText + ": " + error);
  }
  if (dither && format->codec) return usageError("--dither: " + format->description + " codes the audio itself; there is nothing to dither");
  if (dither && format->depth == vellamorn::SampleDepth::kFloat32) {
    return usageError("--dither: 32-bit float samples are not rounded; there is nothing to dither");
  }
  if (loudnessTarget) normalize = true;
  if (normalize && gainDb != 0.0) return usageError("--gain and --normalize both set the level; give one of them");
  if (normalize && loudnessTarget && !vellamorn::LoudnessMeter::available()) {
    return usageError("--loudness: this build has no libebur128 to measure loudness with");
  }

  std::optional<vellamorn::SongPoint> start;
  std::optional<vellamorn::SongPoint> end;
  for (auto [text, point, option] : {std::tuple{&startText, &start, "--start"}, std::tuple{&endText, &end, "--end"}}) {
    if (!text->empty() && !(*point = vellamorn::parseSongPoint(*text, error))) {
      return usageError(std::string(option) + ": " + error);
    }
  }

  const std::optional<vellamorn::OutputTarget> target = vellamorn::classifyOutput(outputPath, error);
  if (!target) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return vellamorn::kExitFailure;
  }
  // Audio to standard output by any name leaves it no room for text.
  const bool toStandardOutput = vellamorn::isStandardOutput(*target);
  if (target->kind == vellamorn::OutputKind::kStandardOutput && ::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard output is a terminal; it takes no audio (redirect it, or name a file)\n",
                 kProgram);
    return vellamorn::kExitFailure;
  }

  // A song source is compiled before anything is written, so a mistake in it
  // leaves no output file behind.
  static vellamorn::CompileResult source;
  if (!songPath.empty()) {
    source = vellamorn::compileSongSource(songPath);
    if (!source.ok) {
      std::fprintf(stderr, "%s\n", source.error.c_str());
      return vellamorn::kExitFailure;
    }
    for (const std::string& warning : source.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  }
  static const vellamorn::SongTables song = songPath.empty() ? vellamorn::compiledSong() : source.image.song();
  static const vellamorn::PatchTables patch = songPath.empty() ? vellamorn::compiledPatch() : source.image.patch();
  const vellamorn::ChannelLabels& labels = songPath.empty() ? vellamorn::compiledChannelLabels() : source.channelLabels;
  std::uint32_t muted = 0;
  std::uint32_t soloed = 0;
  for (auto [text, set, option] : {std::tuple{&muteText, &muted, "--mute"}, std::tuple{&soloText, &soloed, "--solo"}}) {
    if (text->empty()) continue;
    const std::optional<std::uint32_t> channels = vellamorn::parseChannelList(*text, labels, error);
    if (!channels) return usageError(std::string(option) + ": " + error);
    *set = *channels;
  }
  const std::uint32_t heard = vellamorn::heardChannels(muted, soloed);
  const std::uint32_t songChannels = vellamorn::instrumentChannels(patch);

  // The song's order positions: position `orderPositions` is the moment the
  // last one ends.
  const std::int32_t orderPositions = song.orderPositions;
  if (const std::string problem = vellamorn::rangeProblem(start, end, song, startText, endText); !problem.empty()) {
    return usageError(problem);
  }

  // A source's title, author and credits go into the files' tags; the
  // built-in song's files have none, as they always had.
  const vellamorn::AudioTags tags = songPath.empty() ? vellamorn::AudioTags() : vellamorn::tagsFor(source.image.credits);
  static vellamorn::AudioFileWriter writer;
  if (!writer.open(*target, *format, tags)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, writer.error().c_str());
    return vellamorn::kExitFailure;
  }
  // The same for a device that is the terminal (/dev/stdout, /dev/tty).
  if (writer.isTerminal()) {
    writer.abandon();
    std::fprintf(stderr, "%s: %s is a terminal; it takes no audio (redirect it, or name a file)\n", kProgram,
                 target->shownName.c_str());
    return vellamorn::kExitFailure;
  }
  static vellamorn::StemWriter stems;
  const bool writeStems = !stemsDir.empty();
  if (writeStems && !stems.open(stemsDir, labels, *format, songChannels & heard, dither, tags)) {
    writer.abandon();
    std::fprintf(stderr, "%s: %s\n", kProgram, stems.error().c_str());
    return vellamorn::kExitFailure;
  }

  std::snprintf(endedAtOnce, sizeof endedAtOnce, "%s: interrupted; %s not written\n", kProgram,
                target->shownName.c_str());
  catchSignal(SIGINT, onInterrupt);
  catchSignal(SIGTERM, onInterrupt);
#ifndef _WIN32
  catchSignal(SIGHUP, onInterrupt);
  catchSignal(SIGALRM, endAtOnce);
  // A reader that closes the pipe (`| head`) shows as EPIPE on the next write.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  // Summary and report go where the audio does not.
  std::FILE* const messages = toStandardOutput ? stderr : stdout;
  vellamorn::RenderRange range(start, end);
  const std::int64_t nominalFrames =
      vellamorn::estimatedFrame(vellamorn::SongPoint{vellamorn::SongPoint::Kind::kPosition, orderPositions}, song);
  Progress progress(!quiet && ::isatty(STDERR_FILENO),
                    end ? std::min(nominalFrames, vellamorn::estimatedFrame(*end, song)) : nominalFrames);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  // A song that never falls silent (a note never released, a tail that
  // feeds itself) would otherwise render until the disk is full.
  const auto maxFrames = static_cast<std::int64_t>(maxMinutes * 60.0 * vellamorn::kSampleRate);
  std::string normalized;
  if (normalize) {
    Progress measuring(progress.shown(), progress.nominal(), "measuring ");
    const MixLevels levels = measureMix(song, patch, threads, heard, start, end, maxFrames, measuring, elapsed);
    // An interrupted first pass is reported by the second; one that found no
    // end lets the second find it again, and say so.
    if (levels.complete) {
      const Normalization n = normalization(levels, loudnessTarget);
      gainDb = n.gainDb;
      normalized = n.summary;
    }
  }
  const double gain = std::pow(10.0, gainDb / 20.0);
  const bool scaled = gainDb != 0.0;
  // The output's samples; the stems have their own.
  static vellamorn::SampleConverter converter(format->depth, dither, 1);
  converter.setGain(gain);

  static vellamorn::Synth synth(song, patch, vellamorn::builtinDevices());
  synth.setThreads(threads);
  synth.startUp();
  synth.setMixChannels(heard);
  // Each channel's contribution is captured only when something reads it,
  // so a plain render costs what it always did.
  static vellamorn::SampleBuffer channelOutputs[vellamorn::kChannelCount];
  const bool capture = writeStems || report;
  if (capture) {
    for (vellamorn::SampleBuffer& buffer : channelOutputs) buffer.init(2, vellamorn::kBlockFrames);
    synth.captureChannels(channelOutputs);
  }
  static vellamorn::MixMeter meter(orderPositions);
  static vellamorn::LoudnessMeter loudness(meter.spanCount());
  // Each channel's spectrum (levels by band, tuning), made only for a report.
  static std::vector<vellamorn::SpectrumMeter> spectra;
  if (report) spectra.resize(vellamorn::kChannelCount);
  auto fail = [&progress](const std::string& error) {
    progress.clear();
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    writer.abandon();
    stems.abandon();
    return vellamorn::kExitFailure;
  };
  // The reader of standard output has had enough: no error, nothing to say.
  auto readerGone = [&progress] {
    progress.clear();
    writer.abandon();
    stems.abandon();
    return 0;
  };

  std::int16_t block[vellamorn::kBlockFrames * 2];
  std::int64_t frames = 0;   // rendered
  std::int64_t written = 0;  // of those, written
  // A channel that produced a NaN or an infinity has silenced itself; it is
  // named once, at the order position where it happened.
  bool faultReported[vellamorn::kChannelCount] = {};
  do {
    synth.renderBlock(block);
    for (int c = 0; c < vellamorn::kChannelCount; ++c) {
      if (faultReported[c] || !synth.channel(c).faulted()) continue;
      faultReported[c] = true;
      progress.clear();
      const std::string name = labels[c].empty() ? "" : " (" + labels[c] + ")";
      std::fprintf(stderr, "%s: channel %d%s produced a non-finite sample at position %d; silenced\n", kProgram, c,
                   name.c_str(), static_cast<int>(synth.sequencer().songPosition));
    }
    // A channel left out of the mix contributes nothing: no stem, silent in the report.
    if (capture && heard != vellamorn::kAllChannels) {
      for (int c = 0; c < vellamorn::kChannelCount; ++c) {
        if (!(heard >> c & 1u)) channelOutputs[c].clear();
      }
    }
    const vellamorn::RenderRange::Slice slice =
        range.slice(frames, vellamorn::kBlockFrames, synth.sequencer().songPosition);
    frames += vellamorn::kBlockFrames;
    if (slice.frames > 0) {
      if (scaled) applyGain(gain, synth.mix(), capture ? channelOutputs : nullptr, slice.first, slice.frames, block);
      converter.convert(synth.mix(), slice.first, slice.frames);
      if (!converter.writeTo(writer)) {
        return writer.readerGone() ? readerGone() : fail(writer.error());
      }
      if (writeStems && !stems.write(channelOutputs, slice.first, slice.frames)) return fail(stems.error());
      if (report) {
        const int span = meter.spanOf(synth.sequencer().songPosition);
        // The meter takes whole blocks: an excerpt's first and last block
        // count whole in its peaks and levels.
        meter.addBlock(span, block, capture ? channelOutputs : nullptr);
        loudness.add(span, block + 2 * slice.first, slice.frames);
        for (int c = 0; c < vellamorn::kChannelCount; ++c) {
          float mid[vellamorn::kBlockFrames];
          const float* left = channelOutputs[c].data[0] + slice.first;
          const float* right = channelOutputs[c].data[1] + slice.first;
          for (int k = 0; k < slice.frames; ++k) {
            mid[k] = static_cast<float>(0.5 * vellamorn::kMixScale * (double(left[k]) + double(right[k])));
          }
          spectra[c].add(mid, slice.frames);
        }
      }
      written += slice.frames;
    }
    if (range.done(frames)) break;
    if (frames >= maxFrames && synth.keepPlaying()) {
      return fail("the song has not ended after " + vellamorn::minutesText(maxMinutes) + " of audio: " +
                  vellamorn::stillSounding(synth, orderPositions, labels) + "; " + target->shownName +
                  " not written");
    }
    if (interrupted) {
      progress.clear();
      writer.abandon();
      stems.abandon();
      std::fprintf(stderr, "%s: interrupted; %s not written\n", kProgram, target->shownName.c_str());
      return 130;
    }
    progress.show(frames, elapsed());
  } while (synth.keepPlaying());

  if (!range.started() || (written == 0 && !end)) {
    return fail("--start " + startText + " is beyond the song's end (" + vellamorn::songTime(frames, true) + "); " +
                target->shownName + " not written");
  }
  if (written == 0) {
    return fail(vellamorn::emptyRangeText(startText, endText) + "; " + target->shownName + " not written");
  }
  // Every file is complete before any takes its name.
  if (!writer.finish()) return writer.readerGone() ? readerGone() : fail(writer.error());
  if (writeStems && !stems.finish()) return fail(stems.error());
  if (writeStems && !stems.commit()) return fail(stems.error());
  if (!writer.commit()) return fail(writer.error());
  const double wall = elapsed();
  const double audio = double(written) / vellamorn::kSampleRateHz;
  progress.clear();
  if (synth.noiseCountMisses() > 0 && threads > 1) {
    // Only a fault in the engine's count can bring it about.
    std::fprintf(stderr, "%s: warning: in %lld blocks a channel took another number of noise values than counted; "
                 "--threads 1 gives the reference samples\n",
                 kProgram, static_cast<long long>(synth.noiseCountMisses()));
  }
  if (report) {
    for (vellamorn::SpectrumMeter& s : spectra) s.flush();
    std::fputs(vellamorn::mixReport(meter, loudness, labels, songChannels).c_str(), messages);
    std::fputs(vellamorn::spectrumReport(spectra.data(), labels, songChannels).c_str(), messages);
  }
  if (!quiet) {
    if (report) std::fputc('\n', messages);
    std::string stemsSummary;
    if (writeStems) {
      stemsSummary = "; " + std::to_string(stems.writtenCount()) + (stems.writtenCount() == 1 ? " stem" : " stems") +
                     " written to " + stemsDir;
      // Only channels the song has and the mix hears count as silent.
      const int silent = stems.silentCount();
      if (silent > 0) {
        stemsSummary += ", " + std::to_string(silent) + " silent channel" + (silent == 1 ? "" : "s") + " left out";
      }
    }
    std::string levelSummary;
    if (!normalized.empty()) levelSummary = "; " + normalized;
    if (const std::int64_t over = converter.overFullScale(); over > 0) {
      const bool kept = format->depth == vellamorn::SampleDepth::kFloat32;
      levelSummary += "; " + withThousands(over) + (over == 1 ? " sample " : " samples ") +
                      (kept ? "above full scale (kept as they are in 32-bit float)" : "clipped");
      if (!kept) {
        // The gain that would have kept the largest one in, to a whole dB.
        const double suggested = std::floor(gainDb - 20.0 * std::log10(converter.peak()));
        char hint[80];
        std::snprintf(hint, sizeof hint, "; try --gain %g or --normalize", suggested == 0.0 ? 0.0 : suggested);
        levelSummary += hint;
      }
    }
    std::fprintf(messages, "%s: %.1f s of audio in %.2f s (%.1fx real time)%s%s\n", target->shownName.c_str(), audio,
                 wall, wall > 0 ? audio / wall : 0.0, stemsSummary.c_str(), levelSummary.c_str());
  }
  return 0;
}
