/*
 * Formats the meters' results as fixed-width text tables. mixReport writes three sections in
 * order: a row per span that received blocks (loudness, true peak, sample peak, clipped samples,
 * side level), then a table of channel RMS levels with a column for each bit set in `channels` and
 * a closing "song" row, then whole-song totals. spectrumReport writes band levels and tuning from
 * one SpectrumMeter per channel. It shows a dash for the offset where too few frames held a pitch
 * or the readings spread too wide.
 */
#include "core/audio_format.h"
#include "tools/measure/mix_report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace vellamorn {

namespace {

// vsnprintf stops at the 256-byte buffer and terminates the string, so anything longer is cut
// short rather than overrunning.
void append(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// "-12.3" in `width` columns; "-" for silence, "n/a" where not measured.
std::string level(double db, int width, int decimals = 1) {
  char text[32];
  // NaN is tested first, because it is neither finite nor infinite.
  if (std::isnan(db)) {
    std::snprintf(text, sizeof text, "%*s", width, "n/a");
  } else if (std::isinf(db)) {
    std::snprintf(text, sizeof text, "%*s", width, "-");
  } else {
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, db);
  }
  return text;
}

// "3:22.4"
std::string clock(std::int64_t frames) {
  const double seconds = static_cast<double>(frames) / static_cast<double>(kSampleRateHz);
  const int minutes = static_cast<int>(seconds / 60.0);
  char text[32];
  // The zero-padded width of 4 keeps two second digits: 202.4 s gives minutes 3 and "3:22.4", and
  // 65.3 s gives "1:05.3".
  std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
  return text;
}

// "17,850,880"
std::string grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t left = digits.size() - i;
    // A comma goes before each digit that starts a group of three counted from the right. For
    // -123456, the digit after '-' gets none, so the result is "-123,456"; 1234 gives "1,234".
    if (i > 0 && left % 3 == 0 && digits[i - 1] != '-') text += ',';
    text += digits[i];
  }
  return text;
}

double peakDb(int peak) {
  // Squaring both the peak and full scale makes decibels' 10·log10 an amplitude 20·log10. A peak
  // of 32767 gives 0 dB, 16384 about -6.0 dB, and 0 gives -infinity.
  return MixMeter::decibels(static_cast<double>(peak) * peak / (double(MixMeter::kFullScale) * MixMeter::kFullScale));
}

std::string spanName(const MixMeter& meter, int span) {
  return span == meter.tailSpan() ? "tail" : std::to_string(span);
}

// The side against the mid in dB: -infinity for a mono mix.
double sideDb(const MixMeter::Span& s) {
  // A span with no mid energy also gets decibels(0.0), that is -infinity, which level prints as
  // "-".
  return s.midEnergy > 0.0 ? MixMeter::decibels(s.sideEnergy / s.midEnergy) : MixMeter::decibels(0.0);
}

// A channel's RMS level over a span, rounded to whole decibels; "." where it
// contributed nothing at all.
std::string channelCell(const MixMeter::Span& s, int c) {
  // The four spaces and dot fill the same 5 columns as level(..., 5, 0). The divisor is 2 × frames
  // because both sides were summed into the energy.
  if (s.channelEnergy[c] <= 0.0) return "    .";
  return level(MixMeter::rmsDb(s.channelEnergy[c], 2 * s.frames), 5, 0);
}

}  // namespace

std::string mixReport(const MixMeter& meter, const LoudnessMeter& loudness, const ChannelLabels& labels,
                      std::uint32_t channels) {
  auto has = [channels](int c) { return (channels >> c & 1u) != 0; };
  std::string out;
  const MixMeter::Span all = meter.total();

  out += "Mix by order position: loudness integrated over the position (LUFS),\n"
         "true peak (dBTP), sample peak (dBFS), clipped samples, side level against\n"
         "the mid (dB)\n";
  out += "  pos   start    LUFS   tpeak    peak  clipped    side\n";
  for (int p = 0; p < meter.spanCount(); ++p) {
    const MixMeter::Span& s = meter.span(p);
    // Spans that received no block are left out, so a render that never reaches the tail span
    // prints no tail row.
    if (s.frames == 0) continue;
    // The loudness meter is indexed by the same span number p as the mix meter.
    append(out, "%5s  %6s  %s  %s  %s  %7s  %s\n", spanName(meter, p).c_str(), clock(s.startFrame).c_str(),
           level(loudness.spanLoudness(p), 6).c_str(), level(loudness.spanTruePeakDb(p), 6).c_str(),
           level(peakDb(s.peak), 6).c_str(),
           grouped(s.clipped).c_str(), level(sideDb(s), 6).c_str());
  }

  out += "\nChannel levels by order position: RMS dBFS of each channel's contribution\n"
         "(\".\" where it is silent)\n";
  out += "  pos";
  for (int c = 0; c < kChannelCount; ++c) {
    if (has(c)) append(out, "   %02d", c);
  }
  out += "\n     ";
  for (int c = 0; c < kChannelCount; ++c) {
    if (has(c)) append(out, " %4.4s", labels[c].c_str());
  }
  while (out.back() == ' ') out.pop_back();
  out += '\n';
  // Each row is a 5-column name followed by 5-column cells, one per selected channel, lining up
  // under the " %4.4s" labels above.
  auto channelRow = [&out, &has](const std::string& name, const MixMeter::Span& s) {
    append(out, "%5s", name.c_str());
    for (int c = 0; c < kChannelCount; ++c) {
      if (has(c)) out += channelCell(s, c);
    }
    out += '\n';
  };
  for (int p = 0; p < meter.spanCount(); ++p) {
    if (meter.span(p).frames > 0) channelRow(spanName(meter, p), meter.span(p));
  }
  channelRow("song", all);

  // Left and right are counted apart here, matching how clipped samples and channel energies were
  // summed.
  const std::int64_t samples = 2 * all.frames;
  out += "\nWhole song\n";
  append(out, "  length             %s (%s frames)\n", clock(all.frames).c_str(), grouped(all.frames).c_str());
  append(out, "  integrated         %s LUFS\n", level(loudness.integrated(), 0).c_str());
  append(out, "  true peak          %s dBTP\n", level(loudness.truePeakDb(), 0).c_str());
  append(out, "  sample peak        %s dBFS\n", level(peakDb(all.peak), 0).c_str());
  // An empty render has zero samples, so it prints 0.0000 % instead of dividing by zero.
  append(out, "  clipped samples    %s of %s (%.4f %%)\n", grouped(all.clipped).c_str(), grouped(samples).c_str(),
         samples > 0 ? 100.0 * static_cast<double>(all.clipped) / static_cast<double>(samples) : 0.0);
  append(out, "  side against mid   %s dB\n", level(sideDb(all), 0).c_str());
  out += "  channel levels     ";
  int listed = 0;
  for (int c = 0; c < kChannelCount; ++c) {
    if (!has(c)) continue;
    // A channel without a label is named "ch" followed by what channelFileName(c, "") returns.
    const std::string name = labels[c].empty() ? "ch" + channelFileName(c, "") : labels[c];
    // After every fifth name the list breaks to a new line, indented 21 columns to sit under the
    // first name after "  channel levels     ".
    append(out, "%s%s %s", listed == 0 ? "" : (listed % 5 == 0 ? ",\n                     " : ", "), name.c_str(),
           all.channelEnergy[c] > 0.0 ? level(MixMeter::rmsDb(all.channelEnergy[c], samples), 0).c_str() : "silent");
    ++listed;
  }
  out += " (RMS dBFS)\n";
  // The note is added only when LoudnessMeter::available() is false.
  if (!LoudnessMeter::available()) out += "  (this build has no libebur128: loudness and true peak are not measured)\n";
  return out;
}

// What a channel's tuning figure must rest on: a pitch read in at least this
// share of its sounding frames, and frame readings that agree within this
// many cents (their spread, one standard deviation). A steady note spreads
// its readings by a cent or two and a vibrato of 18 cents either way by about
// five; a pitch that a fast filter sweep drags while it closes spreads them
// wider.
constexpr double kLeastReadShare = 0.05;
constexpr double kMostSpreadCents = 6.5;

std::string spectrumReport(const SpectrumMeter* meters, const ChannelLabels& labels, std::uint32_t channels) {
  std::string out;
  out += "\nChannels by band: RMS dBFS of each channel's mid ((L+R)/2) in each band\n"
         "(Hz, from the edge given), and its notes' mean offset from the 440 Hz grid\n"
         "in cents with the share of its sounding frames a pitch was read in. Only\n"
         "clear, steady partials count: not noise, nor a pitch drop, a glide, a\n"
         "change of note or a timbre that changes inside a frame of 186 ms. Read in\n"
         "under 5 % of the frames, or frame readings more than 6.5 cents apart, and\n"
         "the offset is a dash\n";
  // Edges below 1000 Hz print as " %4.0f" and higher ones as " %3.0fk". Both are 5 columns, the
  // width of each band cell.
  out += "  ch label";
  for (double low : SpectrumMeter::kBandLow) {
    if (low >= 1000.0) {
      append(out, " %3.0fk", low / 1000.0);
    } else {
      append(out, " %4.0f", low);
    }
  }
  out += "   cents  read\n";
  for (int c = 0; c < kChannelCount; ++c) {
    if ((channels >> c & 1u) == 0) continue;
    const SpectrumMeter& m = meters[c];
    append(out, "  %02d %-5.5s", c, labels[c].c_str());
    bool silent = true;
    for (int b = 0; b < SpectrumMeter::kBandCount; ++b) {
      const double db = m.bandLevelDb(b);
      silent = silent && std::isinf(db);
      // Levels below -99.5 dB, silence's -infinity included, print as a dot.
      out += db < -99.5 ? "    ." : level(db, 5, 0);
    }
    // For a silent channel, the row's trailing dots and spaces are stripped back to the label and
    // replaced by " silent", with no tuning columns.
    if (silent) {
      while (out.back() != '\n' && (out.back() == ' ' || out.back() == '.')) out.pop_back();
      out += " silent\n";
      continue;
    }
    const double cents = m.tuningCents();
    // NaN means no frame was pitched, so both the cents and read columns are dashes.
    if (std::isnan(cents)) {
      out += "       -     -\n";
    } else if (m.pitchedShare() < kLeastReadShare || m.tuningSpreadCents() > kMostSpreadCents) {
      // A few stray frames of an unpitched part (a kick's tail, a noise
      // band) say nothing about its tuning, nor do readings that disagree.
      append(out, "       -  %3.0f%%\n", 100.0 * m.pitchedShare());
    } else {
      append(out, "  %+6.1f  %3.0f%%\n", cents, 100.0 * m.pitchedShare());
    }
  }
  return out;
}

}  // namespace vellamorn
