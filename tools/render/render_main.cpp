// vellamorn-render: renders the song to a WAV or FLAC file as fast as the
// machine allows, with exactly the samples the player streams; or, given a
// song source, renders that instead, through the same compiler the build uses.
// In the same pass it can write each channel's contribution to a file of its
// own (--stems) and measure the mix (--report).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/render/audio_file_writer.h"
#include "tools/songc/channel_labels.h"
#include "tools/measure/loudness_meter.h"
#include "tools/measure/mix_meter.h"
#include "tools/measure/mix_report.h"
#include "tools/songc/song_compiler.h"
#include "tools/render/stem_writer.h"

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted = true; }

// "position 12 of 45   26%   elapsed 1.4 s   95.3x real time"
void showProgress(const vellamorn::Sequencer& sequencer, std::int32_t positions, std::int32_t rowsPerPattern,
                  double audioSeconds, double wallSeconds, bool finished = false) {
  const double rows = sequencer.songPosition * double(rowsPerPattern) + sequencer.rowCounter;
  const double percent =
      finished ? 100.0 : std::min(99.0, 100.0 * rows / (double(positions) * rowsPerPattern));
  const int position = std::min(sequencer.songPosition + 1, positions);
  std::fprintf(stderr, "\rposition %2d of %d  %3.0f%%  elapsed %5.1f s  %6.1fx real time ", position,
               positions, percent, wallSeconds,
               wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outputPath = "vellamorn.wav";
  std::string songPath;
  std::string stemsDir;
  bool report = false;
  bool quiet = false;
  double maxMinutes = 20.0;

  CLI::App app{"Renders the song of 'Vellamorn' to a 44100 Hz 16-bit stereo audio file,\n"
               "with exactly the samples the player plays."};
  app.add_option("output", outputPath,
                 vellamorn::AudioFileWriter::canWriteFlac()
                     ? "Output file; FLAC when the name ends in .flac, WAV otherwise"
                     : "Output file, WAV (this build cannot write FLAC)")
      ->capture_default_str();
  app.add_option("--song", songPath, "Render this song source instead of the compiled-in song");
  app.add_option("--stems", stemsDir,
                 "Also write each channel's contribution to the mix, scaled and converted as the mix is, "
                 "to DIR/<channel>-<label> in the output's format (DIR is created if missing)")
      ->type_name("DIR");
  app.add_flag("--report", report,
               vellamorn::LoudnessMeter::available()
                   ? "Print the mix measured per order position and over the whole song: loudness (LUFS), "
                     "peaks, clipped samples, each channel's level"
                   : "Print the mix measured per order position and over the whole song: peaks, clipped "
                     "samples, each channel's level (this build has no libebur128: no loudness or true peak)");
  app.add_option("--max-minutes", maxMinutes,
                 "Give up (writing nothing) if the song has not ended after this much audio")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors (and the report when asked for)");
  CLI11_PARSE(app, argc, argv);

  // A song source is compiled before anything is written, so a mistake in it
  // leaves no output file behind.
  static vellamorn::CompileResult source;
  if (!songPath.empty()) {
    source = vellamorn::compileSongFile(songPath);
    if (!source.ok) {
      std::fprintf(stderr, "%s\n", source.error.c_str());
      return 1;
    }
    for (const std::string& warning : source.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  }
  static const vellamorn::SongTables song = songPath.empty() ? vellamorn::compiledSong() : source.image.song();
  static const vellamorn::PatchTables patch = songPath.empty() ? vellamorn::compiledPatch() : source.image.patch();

  const vellamorn::ChannelLabels& labels = songPath.empty() ? vellamorn::compiledChannelLabels() : source.channelLabels;

  vellamorn::AudioFileWriter writer;
  if (!writer.open(outputPath)) {
    std::fprintf(stderr, "vellamorn-render: %s\n", writer.error().c_str());
    return 1;
  }
  static vellamorn::StemWriter stems;
  const bool writeStems = !stemsDir.empty();
  if (writeStems &&
      !stems.open(stemsDir, labels, vellamorn::AudioFileWriter::isFlacName(outputPath) ? ".flac" : ".wav")) {
    std::fprintf(stderr, "vellamorn-render: %s\n", stems.error().c_str());
    return 1;
  }

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  const bool progress = !quiet && ::isatty(STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  static vellamorn::Synth synth(song, patch, vellamorn::builtinDevices());
  synth.startUp();
  // Each channel's contribution is captured only when something reads it,
  // so a plain render costs what it always did.
  static vellamorn::SampleBuffer channelOutputs[vellamorn::kChannelCount];
  if (writeStems || report) {
    for (vellamorn::SampleBuffer& buffer : channelOutputs) buffer.init(2, vellamorn::kBlockFrames);
    synth.captureChannels(channelOutputs);
  }
  static vellamorn::MixMeter meter(song.orderPositions);
  static vellamorn::LoudnessMeter loudness(meter.spanCount());
  auto fail = [progress](const std::string& error) {
    if (progress) std::fputc('\n', stderr);
    std::fprintf(stderr, "vellamorn-render: %s\n", error.c_str());
    stems.abandon();
    return 1;
  };

  std::int16_t block[vellamorn::kBlockFrames * 2];
  std::int64_t frames = 0;
  // A song that never falls silent (a note never released, a tail that
  // feeds itself) would otherwise render until the disk is full.
  const auto maxFrames = static_cast<std::int64_t>(maxMinutes * 60.0 * vellamorn::kSampleRate);
  double lastShown = -1.0;
  do {
    synth.renderBlock(block);
    if (!writer.write(block, vellamorn::kBlockFrames)) return fail(writer.error());
    if (writeStems && !stems.write(channelOutputs)) {
      writer.abandon();
      return fail(stems.error());
    }
    if (report) {
      const int span = meter.spanOf(synth.sequencer().songPosition);
      meter.addBlock(span, block, channelOutputs);
      loudness.add(span, block, vellamorn::kBlockFrames);
    }
    frames += vellamorn::kBlockFrames;
    if (frames >= maxFrames && synth.keepPlaying()) {
      writer.abandon();
      char message[160];
      std::snprintf(message, sizeof message,
                    "the song has not ended after %g minutes of audio (a note never released?); "
                    "%s not written",
                    maxMinutes, outputPath.c_str());
      return fail(message);
    }
    if (interrupted) {
      writer.abandon();
      stems.abandon();
      if (progress) std::fputc('\n', stderr);
      std::fprintf(stderr, "vellamorn-render: interrupted; %s not written\n", outputPath.c_str());
      return 130;
    }
    if (progress) {
      const double now = elapsed();
      if (now - lastShown >= 0.1) {
        showProgress(synth.sequencer(), song.orderPositions, song.rowsPerPattern,
                     double(frames) / vellamorn::kSampleRate, now);
        lastShown = now;
      }
    }
  } while (synth.keepPlaying());

  // Every file is complete before any takes its name.
  if (!writer.finish()) return fail(writer.error());
  if (writeStems && !stems.finish()) {
    writer.abandon();
    return fail(stems.error());
  }
  if (writeStems && !stems.commit()) {
    writer.abandon();
    return fail(stems.error());
  }
  if (!writer.commit()) return fail(writer.error());
  const double wall = elapsed();
  const double audio = double(frames) / vellamorn::kSampleRate;
  if (progress) {
    showProgress(synth.sequencer(), song.orderPositions, song.rowsPerPattern, audio, wall, true);
    std::fputc('\n', stderr);
  }
  if (report) std::fputs(vellamorn::mixReport(meter, loudness, labels).c_str(), stdout);
  if (!quiet) {
    if (report) std::fputc('\n', stdout);
    std::printf("%s: %.1f s of audio in %.2f s (%.1fx real time)\n", outputPath.c_str(), audio, wall,
                wall > 0 ? audio / wall : 0.0);
  }
  return 0;
}
