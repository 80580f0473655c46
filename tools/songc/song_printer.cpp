/*
 * Turns a compiled SongImage back into song source text. printSong writes the credits, tempo, rows
 * and positions first. It then rebuilds each channel's devices by walking the packed record,
 * connection, value and route tables in the order they were packed, and prints every instrument
 * that has any records. Last, it gives each pattern an owning track and prints each used track's
 * run-length order list and patterns. Parameter events are named through the instrument whose
 * number matches the track. All text builds up in one ostringstream that the helpers append to.
 */
#include "tools/songc/song_printer.h"

#include <array>
#include <bit>
#include <cstdio>
#include <sstream>
#include <vector>

#include "engine/param_address.h"
#include "song/device_catalog.h"
#include "tools/songc/song_syntax.h"

namespace vellamorn {

namespace {

constexpr int kPairsPerLine = 4;

// One device record unpacked from the tables. The values, connections and routes are copies, so
// printing no longer needs the cursors. The name is read through info only after checking it for
// null.
struct PrintedRecord {
  std::int32_t category;
  std::int32_t slot;
  const DeviceInfo* info;
  std::vector<float> values;
  std::vector<std::array<std::uint8_t, 4>> connections;
  std::vector<RouteRecord> routes;
};

using Instrument = std::vector<PrintedRecord>;

const char* levelWord(std::int32_t category) {
  switch (category) {
    case 0: return "voice";
    case 1: return "channel";
    case 2: return "mod";
    default: return "settings";
  }
}

// Walks the records as the patch decoder does, with the same three cursors.
std::vector<Instrument> readInstruments(const SongImage& image) {
  std::vector<Instrument> instruments(kPatchChannelCount);
  // Each cursor moves by its own stride. The tables are packed end to end in channel, category and
  // record order, so a cursor that skips or misses a step misaligns every later record.
  std::size_t record = 0, connection = 0, value = 0, route = 0;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    for (std::int32_t j = 0; j < kPatchCategoryCount; ++j) {
      // patchCounts holds four counts per channel, read here as c * 4 + j.
      for (int n = 0; n < image.patchCounts[c * 4 + j]; ++n) {
        const std::uint8_t* r = &image.deviceRecords[record];
        PrintedRecord printed;
        printed.category = j;
        printed.slot = r[kRecordSlot];
        // Settings records take their parameter list from channelSettings. Other records look up
        // their type byte, and the flag selects the modulator list.
        printed.info = j == static_cast<std::int32_t>(PatchCategory::Settings)
                           ? &channelSettings()
                           : findDeviceType(j == static_cast<std::int32_t>(PatchCategory::Modulator), r[kRecordType]);
        for (int k = 0; k < r[kRecordConnectionCount]; ++k, connection += kConnectionBytes) {
          const std::uint8_t* b = &image.connectionRecords[connection];
          printed.connections.push_back({b[0], b[1], b[2], b[3]});
        }
        printed.values.assign(image.paramValues.begin() + value,
                              image.paramValues.begin() + value + r[kRecordParamCount]);
        value += r[kRecordParamCount];
        // Only modulator records carry routes and use the longer record stride, so the route
        // cursor advances nowhere else.
        if (j == static_cast<std::int32_t>(PatchCategory::Modulator)) {
          for (int k = 0; k < r[kRecordRouteCount]; ++k) printed.routes.push_back(image.routeRecords[route++]);
          record += kModulatorRecordBytes;
        } else {
          record += kRecordBytes;
        }
        instruments[c].push_back(std::move(printed));
      }
    }
  }
  return instruments;
}

const PrintedRecord* findRecord(const Instrument& instrument, std::int32_t category, std::int32_t slot) {
  for (const PrintedRecord& r : instrument) {
    if (r.category == category && r.slot == slot) return &r;
  }
  return nullptr;
}

// Compares bit patterns, so 0.0 and -0.0 differ. The first named value with identical bits wins,
// and anything else prints as a number.
std::string valueText(const ParamInfo& param, float value) {
  for (const NamedValue& named : param.values) {
    if (std::bit_cast<std::uint32_t>(named.value) == std::bit_cast<std::uint32_t>(value)) {
      return std::string(named.name);
    }
  }
  return formatFloat(value);
}

std::string paramName(const DeviceInfo* info, std::size_t index) {
  // Gives "?" when the device is unknown or the index is past its parameter list.
  return info && index < info->params.size() ? std::string(info->params[index].name) : "?";
}

// Parameters as name-value pairs, a few to a line, each line led by `lead`.
void printParams(std::ostringstream& out, const PrintedRecord& r, const char* lead) {
  // With four pairs to a line, 6 values print one line of 4 pairs and one of 2. A record with no
  // values prints nothing.
  for (std::size_t i = 0; i < r.values.size();) {
    out << lead;
    for (int k = 0; k < kPairsPerLine && i < r.values.size(); ++k, ++i) {
      out << ' ' << paramName(r.info, i) << ' ' << valueText(r.info->params[i], r.values[i]);
    }
    out << '\n';
  }
}

void printInstrument(std::ostringstream& out, int c, const Instrument& instrument) {
  out << "instrument " << c << " channel" << c << '\n';
  // Settings lines come first, wherever the settings records sit in the list.
  for (const PrintedRecord& r : instrument) {
    if (r.category == static_cast<std::int32_t>(PatchCategory::Settings)) printParams(out, r, "  settings");
  }
  for (const PrintedRecord& r : instrument) {
    if (r.category == static_cast<std::int32_t>(PatchCategory::Settings)) continue;
    out << "  " << levelWord(r.category) << ' ' << r.slot << ' ' << (r.info ? r.info->name : "?") << '\n';
    for (const auto& k : r.connections) {
      out << "    in " << int(k[kConnectionInput]) << " <- " << int(k[kConnectionSourceSlot]) << '.'
          << int(k[kConnectionSourceOutput]) << '\n';
    }
    printParams(out, r, "   ");
    for (const RouteRecord& route : r.routes) {
      // The route target decodes to scope, slot and sub. Sub is a 1-based index into the target
      // device's groups and prints as the group's name when that name is non-empty, else as the
      // number.
      const ParamAddress target = ParamAddress::decode(route.target);
      const PrintedRecord* device = findRecord(instrument, target.scope, target.slot);
      std::string input = std::to_string(target.sub);
      if (device && device->info && target.sub >= 1 &&
          target.sub <= static_cast<std::int32_t>(device->info->groups.size()) &&
          !device->info->groups[target.sub - 1].empty()) {
        input = std::string(device->info->groups[target.sub - 1]);
      }
      out << "    route " << levelWord(target.scope) << ' ' << target.slot << ' ' << input << ' '
          << formatFloat(route.amount) << '\n';
    }
  }
  out << '\n';
}

std::string paramEventText(const Instrument& instrument, std::uint32_t address, float value) {
  const ParamAddress a = ParamAddress::decode(static_cast<std::int32_t>(address));
  const PrintedRecord* r = findRecord(instrument, a.scope, a.slot);
  const std::int32_t index = a.parameterIndex();
  // Only whole-parameter addresses (sub a multiple of kParameterUnit) on a known record, with a
  // 1-based index in range, get a name. All others print the raw address and value.
  if (a.sub % ParamAddress::kParameterUnit == 0 && r && r->info && index >= 1 &&
      index <= static_cast<std::int32_t>(r->info->params.size())) {
    const ParamInfo& param = r->info->params[index - 1];
    std::string text = "set ";
    if (a.scope == static_cast<std::int32_t>(PatchCategory::Settings)) {
      text += "settings ";
    } else {
      text += std::string(levelWord(a.scope)) + ' ' + std::to_string(a.slot) + ' ';
    }
    return text + std::string(param.name) + ' ' + valueText(param, value);
  }
  return "set " + std::to_string(address) + ' ' + formatFloat(value);
}

void printPattern(std::ostringstream& out, const SongImage& image, const Instrument& instrument,
                  std::int32_t number, std::int32_t start) {
  out << "  pattern " << number << '\n';
  std::int32_t row = 0;
  const std::int32_t end = start + image.patternSizes[number];
  for (std::int32_t i = start; i < end; ++i) {
    // Event times are deltas, so the row is their running sum: times 0, 4, 4 give rows 0, 4, 8.
    row += image.eventTimes[i];
    const std::uint32_t w = image.eventWords[i];
    char rowText[16];
    std::snprintf(rowText, sizeof rowText, "%4d", row);
    out << "  " << rowText << ' ';
    // A parameter event takes two words, the second holding the float's bits, and ++i steps past
    // it. A flagged word that is last in the pattern falls through to the branches below.
    if ((w & kParameterEventBit) && i + 1 < end) {
      out << paramEventText(instrument, w & ~kParameterEventBit, std::bit_cast<float>(image.eventWords[i + 1]));
      ++i;
    } else if (((w >> 16) & 0xFF) == kNoteOnStatus && (w >> 24) == 0) {
      out << noteName((w >> 8) & 0xFF);
      if ((w & 0xFF) != 127) out << ' ' << (w & 0xFF);
    } else if (((w >> 16) & 0xFF) == kNoteOffStatus && (w >> 24) == 0 && (w & 0xFF) == 0) {
      out << "off " << noteName((w >> 8) & 0xFF);
    } else {
      char word[16];
      std::snprintf(word, sizeof word, "0x%08X", w);
      out << "word " << word;
    }
    out << '\n';
  }
}

void printOrders(std::ostringstream& out, const SongImage& image, int t) {
  out << "  order";
  const std::int32_t positions = image.orderPositions;
  int p = 0;
  while (p < positions) {
    const std::uint8_t pattern = image.orders[t * positions + p];
    int run = 1;
    while (p + run < positions && image.orders[t * positions + p + run] == pattern) ++run;
    out << ' ' << int(pattern);
    if (run > 1) out << '*' << run;
    p += run;
  }
  out << '\n';
}

}  // namespace

std::string printSong(const SongImage& image) {
  std::ostringstream out;
  out << "# Printed from the song tables by vellamorn-songc --dump.\n\n";
  const SongCredits& credits = image.credits;
  if (!credits.title.empty()) out << "title " << quotedText(credits.title) << '\n';
  if (!credits.author.empty()) out << "author " << quotedText(credits.author) << '\n';
  for (const std::string& line : credits.lines) out << "credits " << quotedText(line) << '\n';
  // The blank line follows only when at least one credits line was printed.
  if (!credits.title.empty() || !credits.author.empty() || !credits.lines.empty()) out << '\n';
  out << "tempo " << formatFloat(image.songTempo) << '\n';
  out << "rows " << image.rowsPerPattern << '\n';
  out << "positions " << image.orderPositions << "\n\n";

  const std::vector<Instrument> instruments = readInstruments(image);
  for (int c = 0; c < kPatchChannelCount; ++c) {
    if (!instruments[c].empty()) printInstrument(out, c, instruments[c]);
  }

  // Patterns carry no owner in the tables: a pattern belongs to the track
  // whose order list names it; one that no order list names stays with the
  // owner of the pattern before it, or with track 0.
  const std::int32_t patternCount = static_cast<std::int32_t>(image.patternSizes.size());
  std::vector<int> owner(patternCount, -1);
  for (int t = 0; t < kTrackCount; ++t) {
    for (int p = 0; p < image.orderPositions; ++p) {
      const std::uint8_t k = image.orders[t * image.orderPositions + p];
      // Order value 0 names no pattern. When several tracks name the same pattern, the
      // lowest-numbered track keeps it.
      if (k > 0 && k < patternCount && owner[k] < 0) owner[k] = t;
    }
  }
  for (std::int32_t k = 1; k < patternCount; ++k) {
    // For example, with patterns 1–4 and only track 2 naming 1 and 3, pattern 2 follows 1 and
    // pattern 4 follows 3, so both go to track 2. An unnamed pattern 1 goes to track 0.
    if (owner[k] < 0) owner[k] = k > 1 ? owner[k - 1] : 0;
  }
  std::vector<std::int32_t> start(patternCount, 0);
  // Patterns lie consecutively in the event tables starting with pattern 0, so each start is the
  // sum of the earlier sizes. With sizes 2, 5, 3 the starts are 0, 2, 7.
  for (std::int32_t k = 1; k < patternCount; ++k) start[k] = start[k - 1] + image.patternSizes[k - 1];

  for (int t = 0; t < kTrackCount; ++t) {
    bool used = false;
    // A track prints if any order entry is nonzero or it owns a pattern. Tracks with neither are
    // left out.
    for (int p = 0; p < image.orderPositions; ++p) used = used || image.orders[t * image.orderPositions + p] != 0;
    for (std::int32_t k = 1; k < patternCount; ++k) used = used || owner[k] == t;
    if (!used) continue;
    out << "track " << t << '\n';
    printOrders(out, image, t);
    for (std::int32_t k = 1; k < patternCount; ++k) {
      // Parameter events in track t are named through instrument t's records.
      if (owner[k] == t) printPattern(out, image, instruments[t], k, start[k]);
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace vellamorn
