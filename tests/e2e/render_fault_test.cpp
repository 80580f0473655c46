// The renderer on a song whose instrument runs away into NaN: the channel
// falls silent, the renderer names it once on standard error and still
// writes the whole song, with silence where the channel would have been.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;

// A level routed up by 1e30 dB: an infinite gain, and infinity times the
// silence before the first note is NaN. The compiler warns, the engine
// silences the channel; the song's other instrument plays on untouched.
constexpr const char* kRunawaySong = R"(tempo 120
rows 16
instrument 0 steady
  voice 0 osc
    waveform saw
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
instrument 3 runaway
  voice 0 osc
    waveform saw
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 1 gain
    in 0 <- 0.0
  channel 29 gain
    in 0 <- 1.0
  mod 0 lfo
    rateHz 2  amplitude 1
    route channel 1 gain 1e30
track 0
  order 1 1
  pattern 1
     0 C-4
     8 off C-4
track 3
  order 0 2
  pattern 2
     0 E-4
     8 off E-4
)";

TEST(RenderFault, AChannelThatTurnsNonFiniteIsNamedOnceAndTheSongIsStillWritten) {
  const fs::path dir = e2e::scratchDir();
  const fs::path song = dir / "runaway.song";
  std::ofstream(song) << kRunawaySong;
  const fs::path wav = dir / "out.wav";
  const fs::path err = dir / "err.txt";
  const int status = e2e::run(quoted(VELLAMORN_RENDER) + " -q --song " + quoted(song.string()) + " " +
                              quoted(wav.string()) + " 2>" + quoted(err.string()));
  EXPECT_EQ(status, 0);
  const std::string errors = readFile(err);
  const std::string line =
      "vellamorn-render: channel 3 (runaway) produced a non-finite sample at position 1; silenced\n";
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(errors.find(line), errors.rfind(line)) << "named once";
  EXPECT_EQ(errors.find("channel 0"), std::string::npos) << errors;
  // Two positions of 16 rows at 120 beats per minute: about 2 s of audio.
  EXPECT_GT(fs::file_size(wav), 44u + 4u * 44100u * 3u / 2u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
