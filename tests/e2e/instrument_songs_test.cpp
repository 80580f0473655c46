// Small songs written in the song source format, rendered the way a composer
// hears a change: `vellamorn-render --song FILE`. Each exercises one family
// of instruments and is judged as a listener would: pitch, level, silence
// between and after notes, a stable effects chain.
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

#include "song/device_catalog.h"
#include "engine/synth.h"
#include "song/sequencer.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;

const std::string kSongs = VELLAMORN_TEST_SONGS;

struct Stereo {
  std::vector<float> left, right;
};

Stereo renderWithTheTool(const std::string& song) {
  const fs::path out = fs::temp_directory_path() / ("vellamorn-song-" + std::to_string(::getpid()) + ".wav");
  const std::string line = std::string("'") + VELLAMORN_RENDER + "' --quiet --song '" + kSongs + "/" + song +
                           "' '" + out.string() + "'";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  SF_INFO info = {};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr);
  Stereo s;
  if (!file) return s;
  std::vector<float> frames(std::size_t(info.frames) * 2);
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  fs::remove(out);
  for (std::size_t i = 0; i < frames.size(); i += 2) {
    s.left.push_back(frames[i]);
    s.right.push_back(frames[i + 1]);
  }
  return s;
}

// The samples from row r0 (plus a settling margin) to row r1 of the song.
std::vector<float> rows(const std::vector<float>& x, double r0, double r1, double margin = 3000) {
  const auto a = std::size_t(r0 * samplesPerRow + margin);
  const auto b = std::min(x.size(), std::size_t(r1 * samplesPerRow));
  return {x.begin() + long(a), x.begin() + long(b)};
}

double rmsDb(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += double(v) * v;
  return 10.0 * std::log10(sum / double(x.size()) + 1e-30);
}

// Magnitude of the Hann-windowed signal at `hz`.
double magnitudeAt(const std::vector<float>& x, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / 44100.0;
  double re = 0.0, im = 0.0;
  const double n = double(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n);
    re += x[i] * hann * std::cos(w * double(i));
    im -= x[i] * hann * std::sin(w * double(i));
  }
  return std::hypot(re, im);
}

// The strongest line within an octave either side of `note`, as a note
// number: a coarse scan, then a fine one around the best.
double strongestNote(const std::vector<float>& x, double note) {
  auto hz = [](double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); };
  double best = note, bestMag = -1.0;
  for (double n = note - 12.0; n <= note + 12.0; n += 0.05) {
    const double m = magnitudeAt(x, hz(n));
    if (m > bestMag) bestMag = m, best = n;
  }
  const double centre = best;
  for (double n = centre - 0.05; n <= centre + 0.05; n += 0.002) {
    const double m = magnitudeAt(x, hz(n));
    if (m > bestMag) bestMag = m, best = n;
  }
  return best;
}

TEST(InstrumentSongs, ASubtractiveVoicePlaysItsNotesAndFallsSilentBetweenThem) {
  const Stereo s = renderWithTheTool("subtractive.song");
  ASSERT_GT(s.left.size(), std::size_t(120 * samplesPerRow));
  struct Note {
    double from, to;
    int note;
  };
  for (const Note& n : {Note{0, 32, 45}, Note{40, 72, 57}, Note{80, 112, 64}}) {
    const auto x = rows(s.left, n.from, n.to);
    EXPECT_NEAR(strongestNote(x, n.note), n.note, 0.02) << "note " << n.note;
    EXPECT_NEAR(rmsDb(x), -19.5, 3.0) << "note " << n.note;
    EXPECT_EQ(x, rows(s.right, n.from, n.to)) << "a mono voice is centred";
  }
  // Each note's release is over before the next begins, and so is the last.
  EXPECT_LT(rmsDb(rows(s.left, 36, 40, 0)), -60.0);
  EXPECT_LT(rmsDb(rows(s.left, 116, 200 * 128, 0)), -100.0);
}

TEST(InstrumentSongs, SpectralVoicesPlayTheirNotesInNormalAndPadMode) {
  const Stereo s = renderWithTheTool("spectral.song");
  struct Note {
    double from, to;
    int note;
    const char* mode;
  };
  for (const Note& n : {Note{0, 32, 57, "normal"}, Note{40, 72, 64, "normal"}, Note{80, 112, 57, "pad"}}) {
    const auto x = rows(s.left, n.from, n.to);
    EXPECT_NEAR(strongestNote(x, n.note), n.note, 0.02) << n.mode << " " << n.note;
    EXPECT_GT(rmsDb(x), -45.0) << n.mode << " " << n.note;
  }
  EXPECT_LT(rmsDb(rows(s.left, 116, 200 * 128, 0)), -100.0);
}

TEST(InstrumentSongs, EveryEffectInOneChainStaysFiniteBoundedAndStereo) {
  const Stereo s = renderWithTheTool("effects.song");
  // Both positions play the same pattern: the chain must not build up.
  const double first = rmsDb(rows(s.left, 0, 128));
  const double second = rmsDb(rows(s.left, 128, 256));
  EXPECT_GT(first, -50.0);
  EXPECT_NEAR(second, first, 3.0);
  EXPECT_NE(rows(s.left, 0, 256), rows(s.right, 0, 256));
  EXPECT_LT(rmsDb(rows(s.left, 44 * 128, 45 * 128, 0)), -100.0) << "the tails die away";

  // The mix itself, before conversion to 16 bits, never holds a NaN or an
  // infinity and never clips.
  const CompileResult source = compileSongFile(kSongs + "/effects.song");
  ASSERT_TRUE(source.ok) << source.error;
  static const SongTables song = source.image.song();
  static const PatchTables patch = source.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  std::int16_t block[kBlockFrames * 2];
  float peak = 0.0f;
  for (int b = 0; b < 3 * 128 * 7; ++b) {
    synth.renderBlock(block);
    for (int c = 0; c < 2; ++c) {
      for (int j = 0; j < kBlockFrames; ++j) {
        const float v = synth.mix().data[c][j];
        ASSERT_TRUE(std::isfinite(v)) << "block " << b;
        peak = std::max(peak, std::abs(v));
      }
    }
  }
  EXPECT_LT(peak, 1.0f / 0.707f);
}

TEST(InstrumentSongs, ASongThatNeverEndsStopsTheRenderWithoutWritingAnything) {
  const fs::path dir = fs::temp_directory_path() / ("vellamorn-endless-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path out = dir / "endless.wav";
  const std::string line = std::string("'") + VELLAMORN_RENDER + "' --quiet --max-minutes 4 --song '" + kSongs +
                           "/endless.song' '" + out.string() + "' 2>'" + (dir / "err.txt").string() + "'";
  EXPECT_NE(std::system(line.c_str()), 0);
  std::ifstream err(dir / "err.txt");
  const std::string message{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_NE(message.find("has not ended after 4 minutes"), std::string::npos) << message;
  // The compiler's warning of the note left held, then the renderer's line.
  EXPECT_EQ(message.rfind(std::string(kSongs) + "/endless.song:22: warning: track 0: C-3 is still held when the song "
                                                "ends",
                          0),
            0u)
      << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 2) << message;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "only err.txt";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
