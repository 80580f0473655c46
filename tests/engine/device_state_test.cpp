// Every device type carries its whole state through Device::state: for each
// one in the registry a song plays it with random settings that the song
// keeps changing, random notes and modulation on every input it has, and a
// synthesizer that loads a saved state must render from there on what the
// saving one renders. A new device type whose class keeps state of its own
// without naming it there fails here.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A value of parameter `p` anywhere in its declared range.
std::string randomValue(const ParamInfo& p, std::mt19937& random) {
  if (!p.values.empty()) return number(p.values[random() % p.values.size()].value);
  return number(std::uniform_real_distribution<double>(p.minimum, p.maximum)(random));
}

bool settable(const ParamInfo& p) { return p.minimum != p.maximum; }

// A song of four short positions that plays `device`: an audio device fed
// by a sawtooth and noise in a voice (or the voices' sum in the channel),
// or a modulator on the oscillator's pitch; every parameter set at random on
// its line and again by the song's events, and an LFO on each of its
// modulation inputs.
std::string songFor(const DeviceInfo& device) {
  std::mt19937 random(static_cast<std::uint32_t>(device.type * 2 + device.modulator));
  const bool inVoice = device.inVoice;
  const std::string level = device.modulator ? "mod" : inVoice ? "voice" : "channel";
  const std::string slot = device.modulator ? (inVoice ? "16" : "1") : (inVoice ? "8" : "5");
  std::string text = "tempo 200\nrows 16\npositions 4\ninstrument 0 probe\n";
  const auto add = [&text](const auto&... parts) { ((text += parts), ...); };
  add("  voice 0 osc\n    waveform saw\n  voice 1 osc\n    waveform noise\n");
  const auto settings = [&] {
    std::string line = "   ";
    for (const ParamInfo& p : device.params) {
      if (!settable(p)) continue;
      line += ' ';
      line += p.name;
      line += ' ';
      line += randomValue(p, random);
    }
    line += '\n';
    return line;
  };
  if (!device.modulator) {
    add("  ", level, " ", slot, " ", std::string(device.name), "\n");
    for (std::int32_t i = 0; i < device.inputs; ++i) {
      add("    in ", number(i), " <- ", inVoice ? number(i % 2) : std::string("0"), ".0\n");
    }
    add(settings());
    add(inVoice ? "  voice 32 mixer\n    in 0 <- 8.0\n" : "  voice 32 mixer\n    in 0 <- 0.0\n    in 1 <- 1.0\n");
    add("  channel 0 voicebus\n  channel 29 gain\n    in 0 <- ", std::string(inVoice ? "0" : slot), ".0\n");
    add("  mod 2 lfo\n    rateHz 3.7  amplitude 1\n");
    for (const std::string_view group : device.groups) {
      if (!group.empty()) add("    route ", level, " ", slot, " ", std::string(group), " 0.1\n");
    }
  } else {
    add("  voice 32 mixer\n    in 0 <- 0.0\n    in 1 <- 1.0\n  channel 0 voicebus\n  channel 29 gain\n    in 0 <- 0.0\n");
    add("  mod 2 lfo\n    rateHz 5.3  amplitude 1\n");
    add("  mod ", slot, " ", std::string(device.name), "\n");
    for (std::int32_t i = 0; i < device.inputs; ++i) add("    in ", number(i), " <- 2.0\n");
    add(settings());
    add("    route voice 0 pitch 0.5\n");
  }
  add("track 0\n  order 1 2 3 4\n");
  for (int pattern = 1; pattern <= 4; ++pattern) {
    add("  pattern ", number(pattern), "\n");
    for (int row = 0; row < 16; row += 2) {
      static const char* const kNotes[] = {"C-4", "E-4", "G-3", "A#4", "D-5"};
      const char* note = kNotes[random() % 5];
      std::string at = "    ";
      at += number(row);
      at += ' ';
      if (random() % 3 != 0) add(at, note, " ", number(40 + random() % 80), "\n");
      for (const ParamInfo& p : device.params) {
        if (settable(p) && random() % 12 == 0) {
          add(at, "set ", level, " ", slot, " ", p.name, " ", randomValue(p, random), "\n");
        }
      }
      if (random() % 2 == 0) add("    ", number(row + 1), " off ", note, "\n");
    }
  }
  return text;
}

TEST(DeviceState, EveryDeviceTypeCarriesItsWholeStateToAnotherSynth) {
  for (const DeviceInfo& device : builtinDevices().all()) {
    // The channel's settings are no device; the voices' sum is in every song.
    if (!device.create || device.name == "voicebus") continue;
    SCOPED_TRACE(device.name);
    const std::string text = songFor(device);
    const CompileResult source = compileSong(text, std::string(device.name) + ".song");
    ASSERT_TRUE(source.ok) << source.error << "\n" << text;
    const SongTables song = source.image.song();
    const PatchTables patch = source.image.patch();
    Synth a(song, patch, builtinDevices());
    Synth b(song, patch, builtinDevices());
    // The channel's own output, before the 16 bits hide the last bits.
    SampleBuffer outA[kChannelCount];
    SampleBuffer outB[kChannelCount];
    for (int c = 0; c < kChannelCount; ++c) {
      outA[c].init(2, kBlockFrames);
      outB[c].init(2, kBlockFrames);
    }
    a.captureChannels(outA);
    b.captureChannels(outB);
    a.startUp();
    b.startUp();
    std::int16_t blockA[kBlockFrames * 2];
    std::int16_t blockB[kBlockFrames * 2];
    // The loading synth stands somewhere else in the song each time (and
    // has heard other settings and notes) when it loads the state.
    int rendered = 0;
    for (const int at : {130, 290}) {
      for (; rendered < at; ++rendered) a.renderBlock(blockA);
      StateArchive archive;
      archive.beginSave();
      a.state(archive);
      archive.beginLoad();
      b.state(archive);
      ASSERT_TRUE(archive.intact());
      for (int k = 0; k < 40; ++k, ++rendered) {
        a.renderBlock(blockA);
        b.renderBlock(blockB);
        for (int side = 0; side < 2; ++side) {
          ASSERT_TRUE(std::equal(outA[0].data[side], outA[0].data[side] + kBlockFrames, outB[0].data[side]))
              << "block " << rendered << " from " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
