// Songs are untrusted input: every value the compiler accepts must render
// without a crash, a hang or a sample that is not a number. Each case is a
// small song that once broke the engine (pitches far above the band limit,
// glide curves at the ends of their range), compiled and rendered in
// process; every sample of the mix must be finite and bounded, and a song
// whose notes end must fall silent.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

// One instrument: `source` in voice slot 0 through an amplitude envelope,
// `settings` as its settings line and `mods` (modulators with their
// routes) added; track 0 plays `events` once. At tempo 427 a row lasts
// about six blocks.
std::string hostileSong(const std::string& settings, const std::string& source, const std::string& mods,
                        const std::string& events) {
  return "tempo 427\nrows 128\n"
         "instrument 0 hostile\n"
         "  settings " + settings + "\n"
         "  voice 0 " + source + "\n"
         "  voice 8 ampenv\n"
         "    in 0 <- 0.0\n"
         "    customShapes 0  attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05\n"
         "  voice 32 mixer\n"
         "    in 0 <- 8.0\n"
         "  channel 0 voicebus\n"
         "  channel 29 gain\n"
         "    in 0 <- 0.0\n" +
         mods +
         "track 0\n"
         "  order 1\n"
         "  pattern 1\n" +
         events;
}

const std::string kPoly = "voiceMode poly glideTime 0 glideCurve 0.5";
const std::string kOneNote = "     0 C-4\n    24 off C-4\n";
// Two legato notes on a monophonic channel: E-4 glides in while C-4 is held.
const std::string kLegato = "     0 C-4\n     8 E-4\n    24 off E-4\n    24 off C-4\n";
// A modulator holding 1 for its first half second, routed to the pitch.
std::string pitchRoute(const std::string& amount) {
  return "  mod 1 lfo\n    waveform square  rateHz 1  amplitude 1\n    route voice 0 pitch " + amount + "\n";
}

constexpr int kBlocks = 400;   // the notes end by block 150 or so
constexpr int kQuietFrom = 300;  // and the release is over well before this
constexpr float kBound = 16.0f;  // far above any mix these songs can make

TEST(HostileSongs, ExtremePitchesAndGlidesRenderFiniteAndFallSilent) {
  const struct {
    const char* name;
    std::string settings;
    std::string source;
    std::string mods;
    std::string events;
  } cases[] = {
      // The oscillator far above half the sample rate.
      {"saw, transpose 48 on C-8", kPoly, "osc\n    waveform saw  transpose 48", "", "     0 C-8\n    24 off C-8\n"},
      {"pulse, transpose 48 on G-9", kPoly, "osc\n    waveform pulse  transpose 48", "",
       "     0 G-9\n    24 off G-9\n"},
      {"raw word note-on 127, velocity 127", kPoly, "osc\n    waveform saw  transpose 48", "",
       "     0 word 0x00907F7F\n    24 word 0x00807F00\n"},
      {"saw, a 200-semitone pitch route", kPoly, "osc\n    waveform saw", pitchRoute("200"), kOneNote},
      {"pulse, a 200-semitone pitch route", kPoly, "osc\n    waveform pulse  pulseWidth 0.5", pitchRoute("200"),
       kOneNote},
      {"sine, a 200-semitone pitch route", kPoly, "osc\n    waveform sine  phaseNoise 1", pitchRoute("200"),
       kOneNote},
      {"saw, fineTune 1e30", kPoly, "osc\n    waveform saw  fineTune 1e30", "", kOneNote},
      {"pulse, fineTune 1e30", kPoly, "osc\n    waveform pulse  fineTune 1e30", "", kOneNote},
      {"pulse, fineTune -1e30", kPoly, "osc\n    waveform pulse  fineTune -1e30", "", kOneNote},
      // The increment falls to 0 mid-cycle while the threshold sweeps past
      // the phase: the jump's fraction of a frame is infinite.
      {"pulse, pitch falling to nothing under a sweeping width", kPoly, "osc\n    waveform pulse",
       "  mod 1 lfo\n    waveform cosine  rateHz 20  amplitude 1\n    route voice 0 pitch -1e30\n"
       "  mod 2 lfo\n    waveform rampDown  rateHz 15  amplitude 1\n    route voice 0 pulseWidth 3\n",
       kOneNote},
      {"sine, fineTune 1e30 and phaseNoise 1e30", kPoly, "osc\n    waveform sine  fineTune 1e30  phaseNoise 1e30", "",
       kOneNote},
      {"sine, phaseNoise 1e30", kPoly, "osc\n    waveform sine  phaseNoise 1e30", "", kOneNote},
      // The spectral oscillator's wrap of its read position.
      {"spectral, fineTune 1e30", kPoly, "spectral\n    stage0Op 1  fineTune 1e30", "", kOneNote},
      {"spectral, transpose 400", kPoly, "spectral\n    stage0Op 1  transpose 400", "", kOneNote},
      {"spectral pad, transpose 400", kPoly, "spectral\n    stage0Op 1  padMode 1  transpose 400", "", kOneNote},
      {"spectral, detune 1e30 in four copies", kPoly, "spectral\n    stage0Op 1  unisonMode 2  detune1 1e30",
       "", kOneNote},
      {"spectral, a 200-semitone pitch route", kPoly, "spectral\n    stage0Op 1", pitchRoute("200"), kOneNote},
      {"spectral, pitch falling to nothing and back", kPoly, "spectral\n    stage0Op 1  unisonMode 4  detune1 0.3",
       "  mod 1 lfo\n    waveform cosine  rateHz 20  amplitude 1\n    route voice 0 pitch -1e30\n", kOneNote},
      // Monophonic glides at and beyond the ends of the curve and time.
      {"glide curve 0", "voiceMode mono glideTime 0.1 glideCurve 0", "osc\n    waveform saw", "", kLegato},
      {"glide curve 1", "voiceMode mono glideTime 0.1 glideCurve 1", "osc\n    waveform saw", "", kLegato},
      {"glide curve -3", "voiceMode mono glideTime 0.1 glideCurve -3", "osc\n    waveform saw", "", kLegato},
      {"glide curve 7", "voiceMode mono glideTime 0.1 glideCurve 7", "osc\n    waveform saw", "", kLegato},
      {"glide time 0, curve 0", "voiceMode mono glideTime 0 glideCurve 0", "osc\n    waveform saw", "", kLegato},
      {"glide time -1, curve 0", "voiceMode mono glideTime -1 glideCurve 0", "osc\n    waveform saw", "", kLegato},
      {"glide time 1e30, curve 0", "voiceMode mono glideTime 1e30 glideCurve 0", "osc\n    waveform saw", "",
       kLegato},
      {"glide time 1e30, curve 0.5", "voiceMode mono glideTime 1e30 glideCurve 0.5", "spectral\n    stage0Op 1", "",
       kLegato},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CompileResult compiled = compileSong(hostileSong(c.settings, c.source, c.mods, c.events), "hostile.song");
    ASSERT_TRUE(compiled.ok) << compiled.error;
    const SongTables song = compiled.image.song();
    const PatchTables patch = compiled.image.patch();
    Synth synth(song, patch, builtinDevices());
    synth.startUp();
    std::int16_t block[kBlockFrames * 2];
    float peak = 0.0f;
    float tailPeak = 0.0f;
    int bad = 0;
    for (int b = 0; b < kBlocks; ++b) {
      synth.renderBlock(block);
      const SampleBuffer& mix = synth.mix();
      for (int ch = 0; ch < 2; ++ch) {
        for (int j = 0; j < kBlockFrames; ++j) {
          const float x = mix.data[ch][j];
          if (!std::isfinite(x)) {
            ++bad;
            continue;
          }
          peak = std::max(peak, std::abs(x));
          if (b >= kQuietFrom) tailPeak = std::max(tailPeak, std::abs(x));
        }
      }
    }
    EXPECT_EQ(bad, 0) << "samples that are not finite";
    EXPECT_LT(peak, kBound);
    EXPECT_LT(tailPeak, 1e-4f) << "the song does not fall silent";
  }
}

// A reverb in the channel's chain with `reverb` as its settings, and a short
// burst of noise through it from one note.
std::string reverbSong(const std::string& reverb) {
  return "tempo 427\nrows 128\n"
         "instrument 0 reverb\n"
         "  settings " + kPoly + "\n"
         "  voice 0 osc\n"
         "    waveform noise\n"
         "  voice 8 ampenv\n"
         "    in 0 <- 0.0\n"
         "    customShapes 0  attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05\n"
         "  voice 32 mixer\n"
         "    in 0 <- 8.0\n"
         "  channel 0 voicebus\n"
         "  channel 4 reverb\n"
         "    in 0 <- 0.0\n"
         "    " + reverb + "\n"
         "  channel 29 gain\n"
         "    in 0 <- 4.0\n"
         "track 0\n"
         "  order 1\n"
         "  pattern 1\n" + kOneNote;
}

TEST(HostileSongs, ReverbsWithEveryValueInRangeStayFiniteAndDieAway) {
  const struct {
    const char* name;
    std::string reverb;
  } cases[] = {
      // The read points wander fastest and deepest: more than a sample per
      // frame in a 50 m room.
      {"matrix 12, 50 m, -60 dB/s, the fastest deepest wander",
       "matrix 12  size 50  lowDecay -60  highDecay -60  modRate 5  modDepth 0.5  wetLevel 0"},
      {"room 1, matrix 16, 700 m, -120 dB/s, the fastest deepest wander",
       "room 1  matrix 16  size 700  lowDecay -120  highDecay -120  modRate 5  modDepth 0.5  wetLevel 0"},
      {"matrix 17, 20 m, -20 dB/s lows, -120 highs, the fastest deepest wander",
       "matrix 17  size 20  lowDecay -20  highDecay -120  modRate 5  modDepth 0.5  wetLevel 0"},
  };
  constexpr int kReverbBlocks = 1400;  // eight seconds: a -20 dB/s tail is 120 dB down by then
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CompileResult compiled = compileSong(reverbSong(c.reverb), "reverb.song");
    ASSERT_TRUE(compiled.ok) << compiled.error;
    EXPECT_TRUE(compiled.warnings.empty()) << compiled.warnings.front();
    const SongTables song = compiled.image.song();
    const PatchTables patch = compiled.image.patch();
    Synth synth(song, patch, builtinDevices());
    synth.startUp();
    std::int16_t block[kBlockFrames * 2];
    float peak = 0.0f;
    float tailPeak = 0.0f;
    for (int b = 0; b < kReverbBlocks; ++b) {
      synth.renderBlock(block);
      const SampleBuffer& mix = synth.mix();
      for (int ch = 0; ch < 2; ++ch) {
        for (int j = 0; j < kBlockFrames; ++j) {
          const float x = std::abs(mix.data[ch][j]);
          peak = std::max(peak, x);
          if (b >= kReverbBlocks - 100) tailPeak = std::max(tailPeak, x);
        }
      }
    }
    EXPECT_FALSE(synth.channel(0).faulted()) << "the channel was silenced for a sample that is not a number";
    EXPECT_LT(peak, 4.0f) << "the reverb rings up";
    EXPECT_LT(tailPeak, 1e-4f) << "the reverb does not die away";
  }
}

TEST(HostileSongs, ARawNoteWordOutsideTheNotesIsRefused) {
  // The sequencer would hand note 255 to the voices as a pitch past the
  // highest; the compiler stops it at its line.
  const CompileResult r = compileSong(hostileSong(kPoly, "osc", "", "     0 word 0x0090FF40\n"), "hostile.song");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("hostile.song:17: ", 0), 0u) << r.error;
}

}  // namespace
}  // namespace vellamorn
