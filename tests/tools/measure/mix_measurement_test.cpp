// The renderer's measuring pieces: channel names, the mix meter's peaks,
// clips and levels, loudness by libebur128, and the report built from them.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

#include "tools/songc/channel_labels.h"
#include "tools/measure/loudness_meter.h"
#include "tools/measure/mix_meter.h"
#include "tools/measure/mix_report.h"
#include "tools/songc/song_compiler.h"
#include "tools/songc/table_source_writer.h"

namespace vellamorn {
namespace {

TEST(ChannelLabels, FileNamesKeepSafeCharactersOnly) {
  struct Case {
    int channel;
    std::string label;
    std::string name;
  };
  const Case cases[] = {
      {0, "bass", "00-bass"},
      {7, "snare 2", "07-snare-2"},
      {13, "", "13"},
      {4, "../up/Pad_A", "04----up-Pad_A"},
      {12, "d\xc3\xb6", "12-d--"},
      // Bounded: at most 64 bytes of the label, whatever it is.
      {3, std::string(300, 'x'), "03-" + std::string(64, 'x')},
      {5, std::string(32, 'a') + "\xc3\xb6" + std::string(300, 'b'), "05-" + std::string(32, 'a') + "--" + std::string(30, 'b')},
  };
  for (const Case& c : cases) EXPECT_EQ(channelFileName(c.channel, c.label), c.name) << c.label;
}

TEST(ChannelLabels, TheCompilerKeepsThemAndTheTableSourceCarriesThem) {
  const CompileResult r = compileSong(R"(tempo 427
rows 4
positions 1
instrument 2 "lead \synth"
  voice 32 mixer
  channel 0 voicebus
instrument 5 bells
  voice 32 mixer
  channel 0 voicebus
)",
                                      "labels.song");
  ASSERT_TRUE(r.ok) << r.error;
  for (int c = 0; c < kTrackCount; ++c) {
    EXPECT_EQ(r.channelLabels[c], c == 2 ? "lead \\synth" : c == 5 ? "bells" : "") << c;
  }
  const std::string source = tableSource(r.image, r.channelLabels, "labels.song");
  EXPECT_NE(source.find(R"(labels = {"", "", "lead \\synth", "", "", "bells", "")"), std::string::npos) << source;
  // The compiled-in tables carry the song's labels too.
  EXPECT_FALSE(compiledChannelLabels()[0].empty());
}

// A block whose left side is `left` and right side `right` everywhere.
std::vector<std::int16_t> steadyBlock(std::int16_t left, std::int16_t right) {
  std::vector<std::int16_t> block(kBlockFrames * 2);
  for (int k = 0; k < kBlockFrames; ++k) {
    block[2 * k] = left;
    block[2 * k + 1] = right;
  }
  return block;
}

TEST(MixMeter, HasASpanForEachPositionAndOneForTheTail) {
  for (const std::int32_t positions : {1, 4, 45, 255}) {
    const MixMeter meter(positions);
    EXPECT_EQ(meter.spanCount(), positions + 1);
    EXPECT_EQ(meter.tailSpan(), positions);
    EXPECT_EQ(meter.spanOf(0), 0);
    EXPECT_EQ(meter.spanOf(positions - 1), positions - 1);
    EXPECT_EQ(meter.spanOf(positions), positions);
    EXPECT_EQ(meter.spanOf(positions + 7), positions);
  }
}

TEST(MixMeter, CountsClipsPeaksAndChannelLevelsPerSpan) {
  MixMeter meter(45);
  // Position 3: a few clipped samples on either side, and one short of clipping.
  std::vector<std::int16_t> block = steadyBlock(1000, -1000);
  block[10] = 32767;
  block[11] = -32767;
  block[21] = 32766;
  block[31] = -32767;
  SampleBuffer outputs[kChannelCount];
  for (SampleBuffer& buffer : outputs) buffer.init(2, kBlockFrames);
  for (int k = 0; k < kBlockFrames; ++k) {
    outputs[2].data[0][k] = 1.0f / 0.707f;  // full scale once the mix scales it
    outputs[2].data[1][k] = 1.0f / 0.707f;
    outputs[5].data[0][k] = 0.1f / 0.707f;  // -20 dBFS on the left only
  }
  meter.addBlock(meter.spanOf(3), block.data(), outputs);
  // Past the last position: the tail, quiet and unclipped, channels not captured.
  const std::vector<std::int16_t> quiet = steadyBlock(3277, 3277);
  meter.addBlock(meter.spanOf(45), quiet.data(), nullptr);
  meter.addBlock(meter.spanOf(47), quiet.data(), nullptr);

  const MixMeter::Span& p3 = meter.span(3);
  EXPECT_EQ(p3.startFrame, 0);
  EXPECT_EQ(p3.frames, kBlockFrames);
  EXPECT_EQ(p3.peak, 32767);
  EXPECT_EQ(p3.clipped, 3);
  EXPECT_NEAR(MixMeter::rmsDb(p3.channelEnergy[2], 2 * p3.frames), 0.0, 1e-5);
  EXPECT_NEAR(MixMeter::rmsDb(p3.channelEnergy[5], 2 * p3.frames), -20.0 - 10.0 * std::log10(2.0), 1e-4);
  EXPECT_EQ(p3.channelEnergy[0], 0.0);

  const MixMeter::Span& tail = meter.span(meter.tailSpan());
  EXPECT_EQ(tail.startFrame, kBlockFrames);
  EXPECT_EQ(tail.frames, 2 * kBlockFrames);
  EXPECT_EQ(tail.peak, 3277);
  EXPECT_EQ(tail.clipped, 0);
  // Identical sides: no side signal at all.
  EXPECT_EQ(tail.sideEnergy, 0.0);
  EXPECT_GT(tail.midEnergy, 0.0);

  const MixMeter::Span all = meter.total();
  EXPECT_EQ(all.frames, 3 * kBlockFrames);
  EXPECT_EQ(all.clipped, 3);
  EXPECT_EQ(all.peak, 32767);
  EXPECT_EQ(meter.span(0).frames, 0);
}

// A sine of `frequency` Hz at `dbfs` (its peak against full scale) on the
// chosen sides, 16-bit.
std::vector<std::int16_t> sine(double frequency, double dbfs, bool left, bool right, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * 44100.0);
  const double amplitude = 32767.0 * std::pow(10.0, dbfs / 20.0);
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / 44100.0)));
    samples[2 * i] = left ? v : 0;
    samples[2 * i + 1] = right ? v : 0;
  }
  return samples;
}

TEST(LoudnessMeter, ReadsTheReferenceSines) {
  if (!LoudnessMeter::available()) {
    LoudnessMeter meter(1);
    EXPECT_TRUE(std::isnan(meter.integrated()));
    GTEST_SKIP() << "this build has no libebur128";
  }
  // EBU Tech 3341 case 1: a 1 kHz sine at -23 dBFS on both sides reads
  // -23.0 LUFS. One side alone carries half the power: 3 dB less.
  struct Case {
    double dbfs;
    bool left, right;
    double lufs;
  };
  const Case cases[] = {
      {-23.0, true, true, -23.0},
      {-33.0, true, true, -33.0},
      {-20.0, true, false, -23.0},
      {-20.0, false, true, -23.0},
  };
  for (const Case& c : cases) {
    LoudnessMeter meter(2);
    const std::vector<std::int16_t> signal = sine(997.0, c.dbfs, c.left, c.right, 6.0);
    const int half = static_cast<int>(signal.size() / 4);
    meter.add(0, signal.data(), half);
    meter.add(1, signal.data() + 2 * half, half);
    EXPECT_NEAR(meter.integrated(), c.lufs, 0.1) << c.dbfs << " " << c.left << c.right;
    EXPECT_NEAR(meter.spanLoudness(0), c.lufs, 0.1);
    EXPECT_NEAR(meter.spanLoudness(1), c.lufs, 0.1);
    EXPECT_NEAR(meter.truePeakDb(), c.dbfs, 0.1);
  }
  // Silence, and a span that never played, read minus infinity.
  LoudnessMeter meter(3);
  const std::vector<std::int16_t> silence(44100 * 2, 0);
  meter.add(0, silence.data(), 44100);
  EXPECT_TRUE(std::isinf(meter.integrated()) && meter.integrated() < 0);
  EXPECT_TRUE(std::isinf(meter.spanLoudness(2)) && meter.spanLoudness(2) < 0);
}

// A quarter-rate sine sampled 45 degrees off its crests: every sample sits
// at 0.707 of the amplitude, 3 dB under the peak between the samples that
// the true peak must find; the span of a louder plain sine reads its own.
TEST(LoudnessMeter, FindsTheTruePeakOfEachSpanBetweenTheSamples) {
  if (!LoudnessMeter::available()) {
    LoudnessMeter meter(1);
    EXPECT_TRUE(std::isnan(meter.spanTruePeakDb(0)));
    GTEST_SKIP() << "this build has no libebur128";
  }
  const double amplitude = 0.5;  // -6.02 dBFS
  std::vector<std::int16_t> between(2 * 44100);
  for (std::size_t k = 0; k < between.size() / 2; ++k) {
    const double v = amplitude * std::sin(std::numbers::pi / 4.0 + std::numbers::pi / 2.0 * static_cast<double>(k));
    between[2 * k] = between[2 * k + 1] = static_cast<std::int16_t>(std::lround(v * 32768.0));
  }
  const std::vector<std::int16_t> plain = sine(997.0, -12.0, true, true, 1.0);
  LoudnessMeter meter(3);
  meter.add(0, between.data(), 44100);
  meter.add(1, plain.data(), static_cast<int>(plain.size() / 2));
  EXPECT_NEAR(meter.spanTruePeakDb(0), 20.0 * std::log10(amplitude), 0.3);
  EXPECT_NEAR(meter.spanTruePeakDb(1), -12.0, 0.2);
  EXPECT_TRUE(std::isinf(meter.spanTruePeakDb(2)) && meter.spanTruePeakDb(2) < 0);
  EXPECT_NEAR(meter.truePeakDb(), 20.0 * std::log10(amplitude), 0.3);
}

TEST(MixReport, ShowsEveryPlayedPositionTheChannelsAndTheWholeSong) {
  MixMeter meter(45);
  LoudnessMeter loudness(meter.spanCount());
  std::vector<std::int16_t> block = steadyBlock(1000, -500);
  block[0] = 32767;
  SampleBuffer outputs[kChannelCount];
  for (SampleBuffer& buffer : outputs) buffer.init(2, kBlockFrames);
  for (int k = 0; k < kBlockFrames; ++k) outputs[1].data[0][k] = 0.5f;
  for (int b = 0; b < 10; ++b) {
    meter.addBlock(5, block.data(), outputs);
    loudness.add(5, block.data(), kBlockFrames);
  }
  ChannelLabels labels;
  labels[1] = "strings";
  // A song of three channels: the other eleven take no column and no mention.
  const std::string report = mixReport(meter, loudness, labels, 0b111u);
  const std::vector<std::string> expected = {
      "\n    5  0:00.0 ",
      "  pos   00   01   02\n",
      "\n           stri\n",
      "\n    5    .  -12    .",  // 0.5 x 0.707 on one side: -12.0 dBFS over both
      "\n song    .  -12    .",
      "  length             0:00.1 (2,560 frames)\n",
      "  sample peak        0.0 dBFS\n",
      "  clipped samples    10 of 5,120 (0.1953 %)\n",
      "ch00 silent, strings -12.0, ch02 silent (RMS dBFS)\n",
  };
  for (const std::string& line : expected) EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  // Positions that never played take no row.
  EXPECT_EQ(report.find("\n    4 "), std::string::npos) << report;
  EXPECT_EQ(report.find("   03"), std::string::npos) << report;
  EXPECT_EQ(report.find("ch03"), std::string::npos) << report;
}

TEST(MixReport, HasOneRowPerPositionOfTheSongAndOneForTheTail) {
  // A three-position song: rows 0, 1, 2 and the tail, nothing else.
  MixMeter meter(3);
  LoudnessMeter loudness(meter.spanCount());
  const std::vector<std::int16_t> block = steadyBlock(1000, 1000);
  for (const std::int32_t position : {0, 1, 2, 3, 4, 9}) {
    const int span = meter.spanOf(position);
    meter.addBlock(span, block.data(), nullptr);
    loudness.add(span, block.data(), kBlockFrames);
  }
  const std::string report = mixReport(meter, loudness, ChannelLabels{}, kAllChannels);
  for (const char* row : {"\n    0  0:00.0 ", "\n    1  0:00.0 ", "\n    2  0:00.0 ", "\n tail  0:00.0 "}) {
    EXPECT_NE(report.find(row), std::string::npos) << row << "\n" << report;
  }
  EXPECT_EQ(report.find("\n    3 "), std::string::npos) << report;
  EXPECT_EQ(meter.span(meter.tailSpan()).frames, 3 * kBlockFrames);
}

}  // namespace
}  // namespace vellamorn
