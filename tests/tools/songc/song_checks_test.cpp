// The compiler's warnings: a small instrument that is right as written,
// broken in one place per case, must give exactly the expected lines; the
// built-in song and the test songs must give none beyond the values they are
// known to write out of range. And note names the compiler cannot read are
// refused with the reason.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

// Every kind of connection the checks follow: an audio chain in the voice
// and in the channel, a mixer with one of its four inputs, a modulator with a
// route, and a channel modulator that only a voice modulator reads. Each
// device sets what keeps it from being silent or inert by default.
const std::string kSong = R"(tempo 120
rows 16
instrument 0 lead
  voice 0 osc
  voice 4 filter
    in 0 <- 0.0
    cutoff 30
  voice 8 ampenv sustainGain -6
    in 0 <- 4.0
  voice 32 mixer
    in 1 <- 8.0
  channel 0 voicebus
  channel 5 delay
    in 0 <- 0.0
    delayTime 0.2  decayRate -12  wetDb -9
  channel 29 gain
    in 0 <- 5.0
  mod 16 envmod decayTime 0.3
    route voice 4 cutoff 24
  mod 2 lfo rateHz 2 amplitude 1
  mod 17 lfo rateHz 3 amplitude 0.5
    in 0 <- 2.0
    route voice 4 resonance 3
track 0
  order 1 0*44
  pattern 1
    0 C-4
    0 set channel 5 decayRate -20
    2 off C-4
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> warningsOf(const std::string& text) {
  const CompileResult r = compileSong(text, "x.song");
  EXPECT_TRUE(r.ok) << r.error;
  return r.warnings;
}

TEST(SongChecks, TheExampleInstrumentGivesNoWarning) {
  EXPECT_EQ(warningsOf(kSong), std::vector<std::string>{});
  // A base value past the range that the routes to it can bring back.
  EXPECT_EQ(warningsOf(replaced(kSong, "cutoff 30", "cutoff 110")), std::vector<std::string>{});
  EXPECT_EQ(warningsOf(replaced(kSong, "cutoff 30", "cutoff -20")), std::vector<std::string>{});
}

TEST(SongChecks, EachMistakeGivesItsWarningsInSourceOrder) {
  const std::string nowhere = " no later voice device reads it, and only slot 32 is the voice's output";
  const std::string open = " and none is connected, so it hears silence (add 'in 0 <- <slot>.<output>')";
  const struct {
    const char* from;
    const char* to;
    std::vector<std::string> warnings;
  } cases[] = {
      {"    in 1 <- 8.0", "    in 1 <- 4.0", {"x.song:8: warning: voice 8 ampenv's output goes nowhere:" + nowhere}},
      {"    in 0 <- 5.0", "    in 0 <- 0.0",
       {"x.song:13: warning: channel 5 delay's output goes nowhere: no later channel device reads it, and only "
        "slot 29 is the channel's output"}},
      {"    route voice 4 cutoff 24\n", "",
       {"x.song:18: warning: mod 16 envmod drives nothing: it has no route and no modulator reads it"}},
      {"    in 0 <- 2.0\n", "    waveform 1\n",
       {"x.song:20: warning: mod 2 lfo drives nothing: it has no route and no modulator reads it"}},
      // Without its input the filter hears nothing and the oscillator feeds
      // nothing: two devices, each on its own line, in source order.
      {"    in 0 <- 0.0\n    cutoff", "    mode 0\n    cutoff",
       {"x.song:4: warning: voice 0 osc's output goes nowhere:" + nowhere,
        "x.song:5: warning: voice 4 filter has an input" + open}},
      {"    in 1 <- 8.0", "    gain1 -3",
       {"x.song:8: warning: voice 8 ampenv's output goes nowhere:" + nowhere,
        "x.song:10: warning: voice 32 mixer has 4 inputs" + open}},
      {"  voice 32 mixer", "  voice 31 mixer",
       {"x.song:3: warning: instrument 0 has no voice output (a device in voice slot 32, usually a mixer): its "
        "voices reach nothing, so the channel is silent",
        "x.song:10: warning: voice 31 mixer's output goes nowhere:" + nowhere}},
      {"track 0", "instrument 1 bare\n  voice 0 osc\n  voice 32 mixer\n    in 0 <- 0\ntrack 0",
       {"x.song:24: warning: instrument 1 has no voicebus in channel slot 0: the voices' sum reaches nothing, so "
        "the channel is silent",
        "x.song:24: warning: instrument 1 has no channel output (a device in channel slot 29, usually a gain): the "
        "channel is silent"}},
      {"decayRate -12", "decayRate 3",
       {"x.song:15: warning: channel 5 delay: decayRate 3 dB/s grows the echoes forever: the channel never falls "
        "silent; its range is -100 to -1 dB/s"}},
      {"decayRate -12", "decayRate 0",
       {"x.song:15: warning: channel 5 delay: decayRate 0 dB/s never lets the echoes fade: the channel never falls "
        "silent; its range is -100 to -1 dB/s"}},
      {"decayRate -12", "decayRate -0.5",
       {"x.song:15: warning: channel 5 delay: decayRate -0.5 dB/s keeps the echoes going for minutes; its range is "
        "-100 to -1 dB/s"}},
      {"wetDb -9", "wetDb 20", {"x.song:15: warning: channel 5 delay: wetDb 20 dB is outside its range, -60 to 12 dB"}},
      {"cutoff 30", "cutoff 140",
       {"x.song:7: warning: voice 4 filter: cutoff 140 note is outside its range, 0 to 96 note, even with the 24 "
        "note its modulation adds either way"}},
      {"set channel 5 decayRate -20", "set channel 5 decayRate 2",
       {"x.song:28: warning: set channel 5 delay: decayRate 2 dB/s grows the echoes forever: the channel never "
        "falls silent; its range is -100 to -1 dB/s"}},
      {"set channel 5 decayRate -20", "set 1005040 30",
       {"x.song:28: warning: set channel 5 delay: dryDb 30 dB is outside its range, -60 to 12 dB"}},
      {"set channel 5 decayRate -20", "set settings glideTime 3",
       {"x.song:28: warning: set settings: glideTime 3 s is outside its range, 0 to 2 s"}},
      // Routes that can move a parameter further than its whole range: one
      // huge amount, and two that only together go past it (warned where
      // the sum passes the range).
      {"route voice 4 resonance 3", "route voice 4 resonance 4e21",
       {"x.song:23: warning: voice 4 filter: its routes move resonance by up to 4e+21 dB, more than its whole "
        "range, 0 to 60 dB"}},
      {"route voice 4 resonance 3", "route voice 4 resonance 3\n    route voice 4 cutoff -80",
       {"x.song:24: warning: voice 4 filter: its routes move cutoff by up to 104 note, more than its whole range, "
        "0 to 96 note"}},
      {"instrument 0 lead", "instrument 0 lead\n  settings glideCurve 1.5",
       {"x.song:4: warning: settings: glideCurve 1.5 is outside its range, 0 to 1"}},
      // Rows shorter than the sequencer's block of 256 frames: it plays one a
      // block, at tempo 44100 * 60 / (4 * 256).
      {"tempo 120", "tempo 5000",
       {"x.song:1: warning: tempo 5000 is faster than the sequencer plays: it begins at most one row per block of "
        "256 frames, so the song plays at tempo 2583.98 (write at most 2583.98)"}},
      {"tempo 120", "tempo 1e6",
       {"x.song:1: warning: tempo 1e+06 is faster than the sequencer plays: it begins at most one row per block "
        "of 256 frames, so the song plays at tempo 2583.98 (write at most 2583.98)"}},
      {"tempo 120", "tempo 2584",
       {"x.song:1: warning: tempo 2584 is faster than the sequencer plays: it begins at most one row per block of "
        "256 frames, so the song plays at tempo 2583.98 (write at most 2583.98)"}},
      {"tempo 120", "tempo 2583.98", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(warningsOf(replaced(kSong, c.from, c.to)), c.warnings);
  }
}

// A device left at defaults that make it silent or inert (as its
// declaration says) is warned of on its line; setting any of the parameters
// that lift it, on its line, by a `set` event or through a route, or (for a
// parameter that holds no value until given) skipping it before one that is
// given, takes the warning away.
const std::string kInertSong = R"(tempo 120
rows 16
instrument 0 x
  voice 0 osc
  voice 8 ampenv sustainGain -6
    in 0 <- 0.0
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 5 gain
    in 0 <- 0.0
  channel 29 gain
    in 0 <- 5.0
  mod 1 lfo rateHz 2 amplitude 1
    route channel 29 gain 3
track 0
  order 1
  pattern 1
    0 C-4
    8 off C-4
)";

TEST(SongChecks, ADeviceLeftSilentOrInertByItsDefaultsIsWarnedOf) {
  const struct {
    const char* from;
    const char* to;
    std::vector<std::string> warnings;
    const char* device = nullptr;  // in channel slot 5 instead of the gain
  } cases[] = {
      {"channel 5 gain", "channel 5 panner",
       {"x.song:10: warning: channel 5 panner is silent: it has no pan law until lawIndex is set (0 passes the "
        "centre at 0 dB)"}},
      {"channel 5 gain", "channel 5 panner pan 0.5",
       {"x.song:10: warning: channel 5 panner is silent: it has no pan law until lawIndex is set (0 passes the "
        "centre at 0 dB)"}},
      {"channel 5 gain", "channel 5 panner pan 0.5 lawIndex 0", {}},
      {"    0 C-4", "    0 set channel 5 lawIndex 2\n    0 C-4", {}, "channel 5 panner pan 0.5"},
      {"channel 5 gain", "channel 5 reverb",
       {"x.song:10: warning: channel 5 reverb has no feedback: nothing feeds back between its lines until matrix is "
        "set, so it gives four single echoes and no reverberation"}},
      // A later parameter given carries a 0 for matrix, which is a matrix;
      // the lines still have no length.
      {"channel 5 gain", "channel 5 reverb wetLevel -6",
       {"x.song:10: warning: channel 5 reverb has lines of no length: size is 0 m until set (its range is 1 to 700 "
        "m)"}},
      {"channel 5 gain", "channel 5 reverb matrix 3 size 30 highDecay -30",
       {"x.song:10: warning: channel 5 reverb never lets the reverberation's lows fade: lowDecay is 0 dB/s until "
        "set, so the channel never falls silent"}},
      {"channel 5 gain", "channel 5 reverb matrix 3 size 30 lowDecay -20 highDecay -30", {}},
      {"channel 5 gain", "channel 5 chorus baseDelay 0.02",
       {"x.song:10: warning: channel 5 chorus passes only the dry signal: tapCount is 0 until set, so it has no "
        "delayed copies"}},
      {"channel 5 gain", "channel 5 chorus tapCount 2", {}},
      {"channel 5 gain", "channel 5 eq",
       {"x.song:10: warning: channel 5 eq changes nothing: lowGain and highGain are 0 dB until set"}},
      {"channel 5 gain", "channel 5 eq highGain 3", {}},
      {"route channel 29 gain 3", "route channel 5 lowGain 3", {}, "channel 5 eq"},
      {"channel 5 gain", "channel 5 delay decayRate -6",
       {"x.song:10: warning: channel 5 delay has no delay: syncIndex and delayTime are 0 until set, so its echoes "
        "fall on the input itself"}},
      {"channel 5 gain", "channel 5 delay delayTime 0.3",
       {"x.song:10: warning: channel 5 delay never lets its echoes fade: decayRate is 0 dB/s until set, so the "
        "channel never falls silent"}},
      {"channel 5 gain", "channel 5 delay syncIndex 5 decayRate -6", {}},
      // At channel level a cutoff of 0 is 8 Hz; in a voice it is the note.
      {"channel 5 gain", "channel 5 filter mode bandpass",
       {"x.song:10: warning: channel 5 filter is all but silent or changes nothing: its cutoff is note 0 (8 Hz) "
        "until set, where a low-pass or band-pass lets almost nothing through and a high-pass lets everything"}},
      {"channel 5 gain", "channel 5 filter cutoff 80", {}},
      {"  voice 8 ampenv sustainGain -6\n    in 0 <- 0.0",
       "  voice 4 filter\n    in 0 <- 0.0\n  voice 8 ampenv sustainGain -6\n    in 0 <- 4.0", {}},
      {"channel 5 gain", "channel 5 crossfader",
       {"x.song:10: warning: channel 5 crossfader lets only input 0 through: position is 0 until set, so input 1 is "
        "never heard"}},
      {"channel 5 gain", "channel 5 crossfader position 0.5", {}},
      {"voice 0 osc", "voice 0 spectral unisonMode 1",
       {"x.song:4: warning: voice 0 spectral is silent: its table of harmonics starts empty, and only a stage "
        "operation (stage0Op to stage4Op, 1-4) adds harmonics to it"}},
      {"voice 0 osc", "voice 0 spectral stage2Op 1", {}},
      {"voice 8 ampenv sustainGain -6", "voice 8 ampenv",
       {"x.song:5: warning: voice 8 ampenv is silent: with attackTime and decayTime 0 and no sustainGain every note "
        "ends as it starts"}},
      {"voice 8 ampenv sustainGain -6", "voice 8 ampenv decayTime 0.3", {}},   // a percussive contour
      {"voice 8 ampenv sustainGain -6", "voice 8 ampenv releaseTime 0.2", {}},  // its sustain is carried as 0 dB
      {"mod 1 lfo rateHz 2 amplitude 1", "mod 1 lfo rateHz 2",
       {"x.song:14: warning: mod 1 lfo drives nothing: amplitude is 0 until set, and it scales the output"}},
      {"mod 1 lfo rateHz 2 amplitude 1", "mod 1 lfo amplitude 1",
       {"x.song:14: warning: mod 1 lfo stands still: division and rateHz are 0 until set, so its output holds one "
        "value"}},
      {"mod 1 lfo rateHz 2 amplitude 1", "mod 1 lfo division 5 amplitude 1", {}},
      {"mod 1 lfo rateHz 2 amplitude 1", "mod 1 samplehold rateHz 4",
       {"x.song:14: warning: mod 1 samplehold drives nothing: amplitude is 0 until set, and it scales the held "
        "value"}},
      {"  mod 1 lfo rateHz 2 amplitude 1\n    route channel 29 gain 3", "  mod 16 envmod\n    route voice 0 pitch 3",
       {"x.song:14: warning: mod 16 envmod drives nothing: with attackTime, decayTime and sustainLevel 0 its output "
        "falls back to 0 as it rises"}},
      {"  mod 1 lfo rateHz 2 amplitude 1\n    route channel 29 gain 3",
       "  mod 16 envmod sustainLevel 1\n    route voice 0 pitch 3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string song = replaced(kInertSong, c.from, c.to);
    if (c.device) song = replaced(song, "channel 5 gain", c.device);
    EXPECT_EQ(warningsOf(song), c.warnings);
  }
}

// A reverb whose wandering read points can ring it up, measured (the
// device's tests hold the ring-ups and the quiet settings below to what
// they do): the settings on line 10, and the warning or none.
const std::string kReverbSong = R"(tempo 120
rows 16
instrument 0 x
  voice 0 osc
  voice 8 ampenv sustainGain -6
    in 0 <- 0.0
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 5 reverb REVERB
    in 0 <- 0.0
  channel 29 gain
    in 0 <- 5.0
track 0
  order 1
  pattern 1
    0 C-4
    8 off C-4
)";

TEST(SongChecks, AModulatedReverbThatCanRingUpIsWarnedOf) {
  const std::string head = "x.song:10: warning: channel 5 reverb: ";
  const std::string rings = " can ring up instead of dying away (the channel is then silenced); with wandering read "
                            "points";
  const struct {
    const char* reverb;
    std::vector<std::string> warnings;
  } cases[] = {
      // Rang up before the read points stayed between their two samples;
      // measured quiet since.
      {"matrix 12  size 50  lowDecay -60  highDecay -60  modRate 5  modDepth 0.5", {}},
      // A room of a metre or two rings up at any decay, however shallow the
      // wander.
      {"matrix 12  size 2  lowDecay -120  highDecay -120  modRate 5  modDepth 0.0005",
       {head + "modDepth 5e-04 at modRate 5 Hz in a 2 m room with highDecay -120 dB/s" + rings +
        " a 2 m room rings up at any decay: make it 6 m or larger, or set modDepth 0"}},
      {"matrix 16  size 1  lowDecay -60  highDecay -60  modRate 5  modDepth 0.5",
       {head + "modDepth 0.5 at modRate 5 Hz in a 1 m room with highDecay -60 dB/s and lowDecay -60 dB/s" + rings +
        " and its lines apart (matrix 16 or 17) a 1 m room rings up at any decay: make it 8 m or larger, or set "
        "modDepth 0"}},
      // Rooms of 5-9 m with slow highs.
      {"matrix 12  size 9  lowDecay -60  highDecay -10  modRate 2  modDepth 0.01",
       {head + "modDepth 0.01 at modRate 2 Hz in a 9 m room with highDecay -10 dB/s" + rings +
        " a 9 m room needs highDecay -74 dB/s or faster, or set modDepth 0"}},
      {"matrix 16  size 8  lowDecay -70  highDecay -70  modRate 5  modDepth 0.0001",
       {head + "modDepth 1e-04 at modRate 5 Hz in an 8 m room with highDecay -70 dB/s" + rings +
        " and its lines apart (matrix 16 or 17) an 8 m room needs highDecay -113 dB/s or faster, or set modDepth 0"}},
      // 20 m with slow decays under the fastest, deepest wander: the lows
      // ring up as well.
      {"matrix 12  size 20  lowDecay -5  highDecay -5  modRate 5  modDepth 0.5",
       {head + "modDepth 0.5 at modRate 5 Hz in a 20 m room with highDecay -5 dB/s and lowDecay -5 dB/s" + rings +
        " a 20 m room needs highDecay -20 dB/s or faster and, with modDepth 0.1 or more, lowDecay -20 dB/s or "
        "faster, or set modDepth 0"}},
      {"matrix 3  size 40  lowDecay -5  highDecay -12.5  modRate 5  modDepth 0.5",
       {head + "modDepth 0.5 at modRate 5 Hz in a 40 m room with lowDecay -5 dB/s" + rings +
        " a 40 m room needs highDecay -10 dB/s or faster and, with modDepth 0.1 or more, lowDecay -10 dB/s or "
        "faster, or set modDepth 0"}},
      // The lows matter only under a deep wander.
      {"matrix 3  size 40  lowDecay -5  highDecay -12.5  modRate 5  modDepth 0.05", {}},
      // Either side of the limits: from 16 m, size x -highDecay 400 with the
      // lines mixed, 500 with them apart; up to 8 m, 700 and 900; between,
      // in a straight line; and size x -lowDecay 400 under a deep wander.
      {"matrix 12  size 20  lowDecay -60  highDecay -20  modRate 0.5  modDepth 0.002", {}},
      {"matrix 12  size 20  lowDecay -60  highDecay -19  modRate 0.5  modDepth 0.002",
       {head + "modDepth 0.002 at modRate 0.5 Hz in a 20 m room with highDecay -19 dB/s" + rings +
        " a 20 m room needs highDecay -20 dB/s or faster, or set modDepth 0"}},
      {"matrix 17  size 20  lowDecay -60  highDecay -25  modRate 0.5  modDepth 0.002", {}},
      {"matrix 17  size 20  lowDecay -60  highDecay -24  modRate 0.5  modDepth 0.002",
       {head + "modDepth 0.002 at modRate 0.5 Hz in a 20 m room with highDecay -24 dB/s" + rings +
        " and its lines apart (matrix 16 or 17) a 20 m room needs highDecay -25 dB/s or faster, or set modDepth 0"}},
      {"matrix 12  size 6  lowDecay -60  highDecay -117  modRate 5  modDepth 0.01", {}},
      {"matrix 12  size 6  lowDecay -60  highDecay -116  modRate 5  modDepth 0.01",
       {head + "modDepth 0.01 at modRate 5 Hz in a 6 m room with highDecay -116 dB/s" + rings +
        " a 6 m room needs highDecay -117 dB/s or faster, or set modDepth 0"}},
      {"matrix 12  size 12  lowDecay -60  highDecay -46  modRate 5  modDepth 0.01", {}},
      {"matrix 12  size 12  lowDecay -60  highDecay -45  modRate 5  modDepth 0.01",
       {head + "modDepth 0.01 at modRate 5 Hz in a 12 m room with highDecay -45 dB/s" + rings +
        " a 12 m room needs highDecay -46 dB/s or faster, or set modDepth 0"}},
      {"matrix 17  size 20  lowDecay -20  highDecay -120  modRate 5  modDepth 0.5", {}},
      {"matrix 17  size 20  lowDecay -19  highDecay -120  modRate 5  modDepth 0.5",
       {head + "modDepth 0.5 at modRate 5 Hz in a 20 m room with lowDecay -19 dB/s" + rings +
        " and its lines apart (matrix 16 or 17) a 20 m room needs highDecay -25 dB/s or faster and, with modDepth "
        "0.1 or more, lowDecay -20 dB/s or faster, or set modDepth 0"}},
      // Read points that stand still do not ring up.
      {"matrix 12  size 1  lowDecay -1  highDecay -1  modRate 0  modDepth 0.5", {}},
      {"matrix 12  size 1  lowDecay -1  highDecay -1  modRate 5", {}},
      // The built-in song's reverbs.
      {"room 0  matrix 12  size 25  lowDecay -20  highDecay -40  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 34  lowDecay -20  highDecay -34  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 22  lowDecay -14  highDecay -30  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 30  lowDecay -20  highDecay -34  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 5  size 40  lowDecay -16  highDecay -28  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 3  size 16  lowDecay -20  highDecay -40  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 24  lowDecay -12  highDecay -26  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 26  lowDecay -11  highDecay -26  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 20  lowDecay -13  highDecay -28  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 7  size 45  lowDecay -18  highDecay -30  modRate 0.5  modDepth 0.002", {}},
      {"room 0  matrix 12  size 38  lowDecay -12  highDecay -24  modRate 0.5  modDepth 0.002", {}},
      // A size or decay out of range has its own warning only.
      {"matrix 12  size 0.5  lowDecay -60  highDecay -60  modRate 5  modDepth 0.5",
       {"x.song:10: warning: channel 5 reverb: size 0.5 m is outside its range, 1 to 700 m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reverb);
    EXPECT_EQ(warningsOf(replaced(kReverbSong, "REVERB", c.reverb)), c.warnings);
  }
}

TEST(SongChecks, AReverbThatItsEventsCanRingUpIsWarnedOfAtTheEvent) {
  const std::string settings = "matrix 12  size 20  lowDecay -60  highDecay -30  modRate 5";
  const std::string song = replaced(kReverbSong, "REVERB", settings);
  // Quiet as written; the first event that takes it where it can ring up is
  // the one warned, with the values the line and the events before give.
  EXPECT_EQ(warningsOf(replaced(song, "    0 C-4\n", "    0 C-4\n    2 set channel 5 modDepth 0.3\n")),
            std::vector<std::string>{});
  EXPECT_EQ(warningsOf(replaced(song, "    0 C-4\n",
                                "    0 C-4\n    2 set channel 5 highDecay -10\n    4 set channel 5 modDepth 0.3\n"
                                "    6 set channel 5 size 10\n")),
            std::vector<std::string>{
                "x.song:19: warning: set channel 5 reverb: modDepth 0.3 at modRate 5 Hz in a 20 m room with "
                "highDecay -10 dB/s can ring up instead of dying away (the channel is then silenced); with "
                "wandering read points a 20 m room needs highDecay -20 dB/s or faster and, with modDepth 0.1 or "
                "more, lowDecay -20 dB/s or faster, or set modDepth 0"});
  EXPECT_EQ(warningsOf(replaced(song, "    0 C-4\n", "    0 C-4\n    2 set channel 5 modDepth 0.01\n"
                                                    "    4 set channel 5 size 12\n")),
            std::vector<std::string>{
                "x.song:19: warning: set channel 5 reverb: modDepth 0.01 at modRate 5 Hz in a 12 m room with "
                "highDecay -30 dB/s can ring up instead of dying away (the channel is then silenced); with "
                "wandering read points a 12 m room needs highDecay -46 dB/s or faster, or set modDepth 0"});
}

// Notes played through the song's positions: an `off` of a note the track
// is not holding there, and a note still held when the song ends on an
// instrument that does not fall silent by itself. Instrument 0 holds its
// notes (an oscillator straight into the output); instrument 1's envelope
// ends every note by itself.
const std::string kNotesSong = R"(tempo 120
rows 8
instrument 0 held
  voice 0 osc
  voice 32 mixer
    in 0 <- 0.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
instrument 1 struck
  voice 0 osc
  voice 8 ampenv decayTime 0.3
    in 0 <- 0.0
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
)";

TEST(SongChecks, ANoteOffThatReleasesNothingAndANoteHeldAtTheEndAreWarnedOf) {
  const std::string held = " is still held when the song ends and nothing releases it, so the channel never falls "
                           "silent and the song never ends";
  const struct {
    const char* tracks;  // from line 19 on
    std::vector<std::string> warnings;
  } cases[] = {
      {"track 0\n order 1\n pattern 1\n  0 C-4\n  4 off C-4\n", {}},
      {"track 0\n order 1\n pattern 1\n  0 C-4\n  4 off D-4\n  6 off C-4\n",
       {"x.song:23: warning: track 0: off D-4 releases nothing at position 0 (row 4): D-4 is not sounding on this "
        "track there"}},
      // Held across the pattern boundary, and released a second time.
      {"track 0\n order 1 2\n pattern 1\n  0 C-4\n pattern 2\n  4 off C-4\n", {}},
      {"track 0\n order 1 2\n pattern 1\n  0 C-4\n  6 off C-4\n pattern 2\n  4 off C-4\n",
       {"x.song:25: warning: track 0: off C-4 releases nothing at position 1 (row 4): C-4 is not sounding on this "
        "track there"}},
      // A pattern played three times releases at its start the note it
      // strikes at its end: only the first time does the off find nothing,
      // and the last note is left held.
      {"track 0\n order 0 1*3\n pattern 1\n  0 off C-4\n  6 C-4\n",
       {"x.song:22: warning: track 0: off C-4 releases nothing at position 1 (row 0): C-4 is not sounding on this "
        "track there",
        "x.song:23: warning: track 0: C-4" + held + " (add 'off C-4' after it)"}},
      {"track 0\n order 1\n pattern 1\n  0 C-4\n  0 E-4 90\n  4 off C-4\n",
       {"x.song:23: warning: track 0: E-4" + held + " (add 'off E-4' after it)"}},
      // Polyphonic: a note struck twice is one voice, one off releases it.
      // Monophonic: each note-on counts, a note struck twice needs two.
      {"track 0\n order 1\n pattern 1\n  0 C-4\n  2 C-4\n  4 off C-4\n", {}},
      {"track 0\n order 1\n pattern 1\n  0 set settings voiceMode mono\n  0 C-4\n  2 C-4\n  4 off C-4\n",
       {"x.song:24: warning: track 0: C-4" + held + " (add 'off C-4' after it)"}},
      {"track 0\n order 1\n pattern 1\n  0 set settings voiceMode 1\n  0 C-4\n  2 E-4\n  4 off C-4\n  6 off E-4\n",
       {}},
      {"track 0\n order 1\n pattern 1\n  0 set settings voiceMode 1\n  0 C-4\n  2 E-4\n  4 off G-4\n  6 off E-4\n"
       "  7 off C-4\n",
       {"x.song:25: warning: track 0: off G-4 releases nothing at position 0 (row 4): G-4 is not sounding on this "
        "track there"}},
      // Raw note words count as notes.
      {"track 0\n order 1\n pattern 1\n  0 word 0x00903C40\n  4 off C-4\n", {}},
      {"track 0\n order 1\n pattern 1\n  0 C-4\n  4 word 0x00803E00\n  5 off C-4\n",
       {"x.song:23: warning: track 0: off D-4 releases nothing at position 0 (row 4): D-4 is not sounding on this "
        "track there"}},
      // An envelope that ends its notes by itself lets a held note go; an
      // off of a note never struck is still a mistake there.
      {"track 1\n order 1\n pattern 1\n  0 C-4\n  4 off E-4\n",
       {"x.song:23: warning: track 1: off E-4 releases nothing at position 0 (row 4): E-4 is not sounding on this "
        "track there"}},
      // A track with no instrument plays into no device.
      {"track 2\n order 1\n pattern 1\n  0 C-4\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks);
    EXPECT_EQ(warningsOf(kNotesSong + c.tracks), c.warnings);
  }
}

TEST(SongChecks, AMistakeLeavesNoWarnings) {
  const CompileResult r = compileSong(replaced(replaced(kSong, "decayRate -12", "decayRate 3"), "rows 16", "rows 0"),
                                      "x.song");
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.warnings.empty());
}

std::vector<std::string> warningsOfFile(const std::string& path) {
  const CompileResult r = compileSongFile(path);
  EXPECT_TRUE(r.ok) << r.error;
  return r.warnings;
}

// The built-in song, the starter, the test songs and the peer workload's
// songs are checked as written. The built-in song keeps every value within its
// device's range (the build refuses a finding in it); the values listed for
// the test songs are ones the devices clamp, so their tables play the same as
// with the limit written in: a filter cutoff above 96 (2093 Hz), a width
// above 1; and the endless song's note is held for ever on purpose. None of
// them leaves a device silent by its defaults or releases a note it does not
// hold. Each must still be found (so that the list shrinks when a song is
// rewritten), and nothing else may be.
TEST(SongChecks, TheBuiltInSongAndTheTestSongsGiveNoOtherWarnings) {
  const std::string root = VELLAMORN_SOURCE_DIR;
  const struct {
    const char* file;
    std::vector<std::string> known;  // each a part of a warning line
  } songs[] = {
      {"song/vellamorn.song", {}},
      {"examples/starter.song", {}},
      {"tests/songs/effects.song",
       {":39: warning: channel 8 filter: cutoff 120 note is outside its range, 0 to 96 note",
        ":51: warning: channel 12 width: width 1.5 is outside its range, 0 to 1"}},
      // Written never to end: its note is held on purpose.
      {"tests/songs/endless.song",
       {":22: warning: track 0: C-3 is still held when the song ends and nothing releases it"}},
      {"tests/songs/spectral.song", {}},
      {"tests/songs/subtractive.song", {}},
      // The peer workload, which the comparison with Csound plays.
      {"bench/peer/peer32.song", {}},
      {"bench/peer/peer32fx.song", {}},
  };
  for (const auto& song : songs) {
    SCOPED_TRACE(song.file);
    const std::vector<std::string> warnings = warningsOfFile(root + "/" + song.file);
    for (const std::string& known : song.known) {
      bool found = false;
      for (const std::string& w : warnings) found = found || w.find(known) != std::string::npos;
      EXPECT_TRUE(found) << known;
    }
    for (const std::string& w : warnings) {
      bool known = false;
      for (const std::string& k : song.known) known = known || w.find(k) != std::string::npos;
      EXPECT_TRUE(known) << w;
    }
  }
}

// Note names: what the compiler cannot read or what does not exist is an
// error on the event's line that says what is accepted.
TEST(SongChecks, NoteNamesThatDoNotExistAreRefusedWithTheReason) {
  const struct {
    const char* note;
    const char* message;  // empty: accepted
  } cases[] = {
      {"E#2", "E#2 is not a note: E and B have no sharp (write F-2)"},
      {"B#3", "B#3 is not a note: E and B have no sharp (write C-4)"},
      {"e#9", "e#9 is not a note: E and B have no sharp (write F-9)"},
      {"B#9", "B#9 is not a note: E and B have no sharp"},
      {"Cb4", "Cb4 is not a note: flats are written as the sharp or natural of the same key (write B-3)"},
      {"Db4", "Db4 is not a note: flats are written as the sharp or natural of the same key (write C#4)"},
      {"H-2", "H-2 is not a note: the letters are C, D, E, F, G, A and B"},
      {"C-", "C- is not a note: write a letter C-B, '-' or '#' and an octave 0-9 (C-4 is 60, F#3 is 54), or a "
             "number 0-127"},
      {"C#", "C# is not a note: write a letter C-B, '-' or '#' and an octave 0-9 (C-4 is 60, F#3 is 54), or a "
             "number 0-127"},
      {"C+4", "C+4 is not a note: after the letter comes '-' (natural) or '#' (sharp)"},
      {"C-10", "C-10 is not a note: the octave goes from 0 to 9 (C-0 is 12); write notes 0-11 as numbers"},
      {"C--1", "C--1 is not a note: the octave goes from 0 to 9 (C-0 is 12); write notes 0-11 as numbers"},
      {"G#9", "G#9 is not a note: the highest note is G-9 (127)"},
      {"128", "128 is not a note: notes by number go from 0 to 127"},
      {"-1", "-1 is not a note: notes by number go from 0 to 127"},
      {"C-4x", "C-4x is not a note: write a letter C-B, '-' or '#' and an octave 0-9 (C-4 is 60, F#3 is 54), or "
               "a number 0-127"},
      {"sett", "'sett' is not a note (C-0 to G-9, or 0-127), 'off', 'set' or 'word'"},
      {"F-2", ""}, {"f#2", ""}, {"C-0", ""}, {"G-9", ""}, {"11", ""}, {"0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string on = replaced(kSong, "    0 C-4", std::string("    0 ") + c.note);
    const CompileResult r = compileSong(on, "n.song");
    if (*c.message == '\0') {
      EXPECT_TRUE(r.ok) << r.error;
      continue;
    }
    EXPECT_EQ(r.error, std::string("n.song:27: ") + c.message);
    // The same reason after 'off', where nothing but a note may stand.
    if (std::string(c.note) != "sett") {
      const CompileResult off = compileSong(replaced(kSong, "off C-4", std::string("off ") + c.note), "n.song");
      EXPECT_EQ(off.error, std::string("n.song:29: ") + c.message);
    }
  }
}

}  // namespace
}  // namespace vellamorn
