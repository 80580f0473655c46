/*
 * Compiles a song source into a SongImage of byte, word and float tables, or into one "file:line:
 * message" error for the first problem found. compileSongFile reads the file under a size limit
 * and passes the text to compileSong, which drops a byte-order mark, runs a Compiler and shortens
 * an over-long error. Compiler::run works in fixed stages: parse reads the text line by line into
 * Instrument, Track and Pattern records, with record_ and pattern_ marking where the next lines
 * land; check validates what needs the whole song and resolves names to addresses; build lays the
 * accepted records into the image. Only then does checkedSong copy the same records into a
 * CheckedSong for checkSong, whose warnings leave the result's ok flag set.
 */
#include "tools/songc/song_compiler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "engine/channel.h"
#include "engine/command_queue.h"
#include "engine/param_address.h"
#include "song/device_catalog.h"
#include "tools/songc/nearest_names.h"
#include "tools/songc/song_checks.h"
#include "tools/songc/song_syntax.h"

namespace vellamorn {

namespace {

// Together with kMaxRowsPerPattern = 256 this allows rows 0 to 255; build stores each row as a
// one-byte delta from the row before it.
constexpr std::int32_t kMaxRow = 255;         // a pattern's rows must fit the time bytes
constexpr std::int32_t kMaxPatternNumber = 255;  // order entries are bytes
// The largest value a 'rows' line may give; countLine enforces 1 to this.
constexpr std::int32_t kMaxRowsPerPattern = 256;
// routeLine refuses the next route once a modulator holds this many, because build writes the
// route count into one byte of the device record.
constexpr std::size_t kMaxRoutesPerModulator = 255;

// quoted marks text read between double quotes, so statement can refuse a quoted word as a line's
// first word even when its text matches a keyword.
struct Token {
  std::string text;
  bool quoted = false;
};

// One 'in' line as read: the source slot is at the same level as the reading device, and
// checkInstrument checks that the source exists and has that output once the whole file is read.
struct Connection {
  std::int32_t input;
  std::int32_t sourceSlot;
  std::int32_t sourceOutput;
  int line;
};

// The input stays text because the target device may be declared further down; checkInstrument
// resolves it to a modulation input number.
struct RouteLine {
  std::int32_t category;  // of the target: voice or channel audio
  std::int32_t slot;
  std::string input;      // a modulation input's name or number
  float amount;
  int line;
};

// A device, or an instrument's settings, as parsed. values and valueLines always have the same
// length, which is the highest parameter index the source set, with zeros for the lower ones it
// skipped.
struct Record {
  std::int32_t category = 0;
  std::int32_t slot = 0;
  const DeviceInfo* info = nullptr;
  std::vector<float> values;  // parameter index i + 1
  std::vector<int> valueLines;  // 0 where not given
  std::vector<Connection> connections;
  std::vector<RouteLine> routes;
  int line = 0;
};

// The settings record is filled by instrumentLine whether or not the block has a 'settings' line.
struct Instrument {
  bool defined = false;
  int line = 0;
  std::string label;  // "" when the source gives none
  std::vector<Record> devices;  // in file order
  Record settings;
};

// One pattern line. NoteOn and NoteOff use note and velocity, Word uses word, and Param uses
// address or category, slot and param, together with valueText, which resolveParamEvent turns into
// value.
struct Event {
  enum class Kind { NoteOn, NoteOff, Param, Word };
  Kind kind = Kind::NoteOn;
  std::int32_t row = 0;
  std::int32_t note = 0;
  // The velocity used when a note line gives none.
  std::int32_t velocity = 127;
  std::uint32_t word = 0;
  // Parameter events: a raw address, or a device and a parameter by name.
  std::optional<std::int64_t> address;
  std::int32_t category = 0;
  std::int32_t slot = 0;
  std::string param;
  std::string valueText;
  float value = 0.0f;
  int line = 0;
};

// track is the track whose block wrote the pattern; checkTrack rejects any other track's order
// naming it.
struct Pattern {
  std::int32_t number = 0;
  std::int32_t track = 0;
  int line = 0;
  std::vector<Event> events;
};

// line is kept so a bad order entry found later can still be reported at its own line.
struct OrderEntry {
  std::int32_t pattern;
  int line;
};

struct Track {
  bool defined = false;
  int line = 0;
  std::vector<OrderEntry> orders;
};

struct Failure {
  int line;
  std::string what;
};

// The keywords that begin a line of their own, and those inside an
// instrument block besides its parameters.
constexpr std::string_view kSongKeywords[] = {"tempo",  "rows",    "positions",  "title",
                                              "author", "credits", "instrument", "track"};
// Also passed to didYouMean and unknownParam as suggestions, so a misspelt keyword at the start of
// an instrument line gets a hint.
constexpr std::string_view kInstrumentKeywords[] = {"settings", "voice", "channel", "mod", "in", "route"};
constexpr std::string_view kTrackKeywords[] = {"order", "pattern"};

// The names of every device in the catalog, built on each call, for didYouMean's suggestions.
std::vector<std::string_view> deviceNames() {
  std::vector<std::string_view> names;
  for (const DeviceInfo& d : deviceCatalog()) names.push_back(d.name);
  return names;
}

// The device's parameter names in parameter order, as suggestion candidates.
std::vector<std::string_view> paramNames(const DeviceInfo& info) {
  std::vector<std::string_view> names;
  for (const ParamInfo& p : info.params) names.push_back(p.name);
  return names;
}

// "unknown device 'spectal'; did you mean 'spectral'?", or without a near
// name where to look them up.
std::string unknownDevice(std::string_view name) {
  // An empty suggestion means nothing was close enough, and the message then points to the device
  // list.
  const std::string near = didYouMean(name, deviceNames());
  return "unknown device " + inQuotes(name) +
         (near.empty() ? " (docs/devices.md lists them; vellamorn-songc --devices prints it)" : near);
}

// "filter has no parameter 'cutof'; did you mean 'cutoff'?"
std::string unknownParam(const DeviceInfo& info, std::string_view name, std::span<const std::string_view> more = {}) {
  // The extra names are only suggestion candidates; they never count as parameters.
  std::vector<std::string_view> known = paramNames(info);
  known.insert(known.end(), more.begin(), more.end());
  return std::string(info.name) + " has no parameter " + inQuotes(name) + didYouMean(name, known);
}

// "'sawx' is not a value for waveform; did you mean 'saw'? (write 'saw',
// 'pulse', 'noise' or 'sine', or a number)"
std::string notAValue(const ParamInfo& param, std::string_view text) {
  // A parameter without named values takes only a number, so its message lists no names.
  std::string message = inQuotes(text) + " is not a value for " + std::string(param.name);
  if (param.values.empty()) return message + " (write a number)";
  std::vector<std::string_view> names;
  for (const NamedValue& v : param.values) names.push_back(v.name);
  return message + didYouMean(text, names) + " (write " + quotedList(names) + ", or a number)";
}

// The level words of device, route and event lines. The numbers are compared with PatchCategory
// values throughout this file, and settings has no word here.
std::optional<std::int32_t> categoryOf(std::string_view word) {
  if (word == "voice") return 0;
  if (word == "channel") return 1;
  if (word == "mod") return 2;
  return std::nullopt;
}

class Compiler {
 public:
  // fileName_ is only a view: the string it names must outlive the Compiler, which compileSong's
  // local string does.
  explicit Compiler(std::string_view fileName) : fileName_(fileName) {}

  // check runs only after a clean parse, build only after both, and checkSong last, because
  // checkedSong reads the pattern order and resolved addresses that check leaves behind. The first
  // failure ends the compile with no image.
  CompileResult run(std::string_view text) {
    CompileResult result;
    std::optional<Failure> failure = parse(text);
    if (!failure) failure = check();
    if (failure) {
      result.error = std::string(fileName_) + ":" + std::to_string(failure->line) + ": " + failure->what;
      return result;
    }
    build(result.image);
    result.warnings = checkSong(checkedSong(), fileName_);
    for (std::int32_t c = 0; c < kTrackCount; ++c) result.channelLabels[c] = instruments_[c].label;
    result.ok = true;
    return result;
  }

 private:
  using Tokens = std::vector<Token>;

  // ---- Reading ----------------------------------------------------------

  static std::optional<std::string> split(std::string_view line, Tokens& tokens) {
    // Splits on spaces, tabs and carriage returns. For example `12 C#4 100 # loud` gives "12",
    // "C#4" and "100", and `"bass line"` gives one quoted token holding bass line without its
    // quotes. Quoted text is taken as it is, with no escapes.
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        const std::size_t end = line.find('"', i + 1);
        if (end == std::string_view::npos) return "a quoted label has no closing quote";
        tokens.push_back({std::string(line.substr(i + 1, end - i - 1)), true});
        i = end + 1;
      } else {
        std::size_t end = i;
        // A '#' inside a word is part of it (a sharp, "F#3"); only one that
        // begins a word starts a comment.
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        tokens.push_back({std::string(line.substr(i, end - i)), false});
        i = end;
      }
    }
    return std::nullopt;
  }

  // Lines are counted from 1 and line_ is set before any handler runs, so each Failure and each
  // remembered line number refer to the current line. A last line without a newline is still read,
  // and a final newline adds no empty line.
  std::optional<Failure> parse(std::string_view text) {
    int lineNumber = 0;
    Tokens tokens;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++lineNumber;
      line_ = lineNumber;
      // The title, author and credits lines hold text with escapes of its
      // own, which the words of other lines do not have.
      if (auto problem = creditLine(line)) {
        // An empty string means the credit line was accepted, so there is nothing left to split.
        if (problem->empty()) continue;
        return Failure{line_, *problem};
      }
      if (auto problem = split(line, tokens)) return Failure{line_, *problem};
      // Blank lines and lines that hold only a comment are skipped.
      if (tokens.empty()) continue;
      // Any message from a statement becomes the compile's only error, and reading stops there.
      if (auto problem = statement(tokens)) return Failure{line_, *problem};
    }
    return std::nullopt;
  }

  // The header keywords are matched before the current section, so one of them inside a block ends
  // that block; each header handler sets section_. Title, author and credits lines never get here,
  // because creditLine took them.
  std::optional<std::string> statement(const Tokens& t) {
    const std::string& word = t[0].text;
    if (t[0].quoted) return "a line must begin with a keyword, not a quoted text";
    if (word == "tempo") return tempoLine(t);
    if (word == "rows") return rowsLine(t);
    if (word == "positions") return positionsLine(t);
    if (word == "instrument") return instrumentLine(t);
    if (word == "track") return trackLine(t);
    if (section_ == Section::Instrument) return instrumentStatement(t);
    if (section_ == Section::Track) return trackStatement(t);
    return inQuotes(word) + " outside an instrument or track block" + didYouMean(word, kSongKeywords);
  }

  std::optional<std::string> tempoLine(const Tokens& t) {
    if (t.size() != 2) return std::string("expected 'tempo <beats per minute>'");
    float tempo = 0.0f;
    // The test is written as !(tempo > 0) so that any value that fails every comparison is refused
    // too, not only zero and negatives.
    if (!parseFloat(t[1].text, tempo) || !(tempo > 0.0f)) return "tempo " + inQuotes(t[1].text) + " is not a positive number";
    // The value is checked first, so a second tempo line with a bad number reports the number, not
    // the repeat.
    if (tempoLine_) return "the tempo is already set at line " + std::to_string(tempoLine_);
    tempo_ = tempo;
    tempoLine_ = line_;
    section_ = Section::None;
    return std::nullopt;
  }

  // A `title`, `author` or `credits` line: nothing when `line` is none of
  // them, "" when it is one and is taken, else what is wrong with it.
  std::optional<std::string> creditLine(std::string_view line) {
    // The keyword is found by hand because these lines are not split into tokens: their quoted
    // text is read by readQuotedText.
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t wordEnd = line.find_first_of(" \t\r", start);
    if (wordEnd == std::string_view::npos) wordEnd = line.size();
    const std::string_view keyword = line.substr(start, wordEnd - start);
    // Any other first word is left to split and statement.
    if (keyword != "title" && keyword != "author" && keyword != "credits") return std::nullopt;
    const std::string what = keyword == "credits" ? "the credits line" : "the " + std::string(keyword);
    const std::size_t open = line.find_first_not_of(" \t\r", wordEnd);
    // The text must begin with a quote right after the keyword and its spacing.
    if (open == std::string_view::npos || line[open] != '"') {
      return "expected '" + std::string(keyword) + " \"<text>\"'";
    }
    std::string text;
    std::string why;
    const std::size_t close = readQuotedText(line.substr(open), text, why);
    if (close == std::string_view::npos) return what + " " + why;
    // Only a comment may follow the closing quote.
    const std::string_view rest = line.substr(open + close);
    const std::size_t more = rest.find_first_not_of(" \t\r");
    // For example `title "Night" # draft` is accepted, while `title "Night" remix` is refused with
    // remix quoted in the message.
    if (more != std::string_view::npos && rest[more] != '#') {
      std::string_view extra = rest.substr(more);
      // Trailing spacing is trimmed so that the quoted extra text shows only what was written.
      while (!extra.empty() && (extra.back() == ' ' || extra.back() == '\t' || extra.back() == '\r')) {
        extra.remove_suffix(1);
      }
      return what + " is one quoted text; " + inQuotes(extra) + " follows its closing quote";
    }
    if (auto problem = creditTextProblem(text)) return what + " " + *problem;
    // A credit line also closes any open instrument or track block.
    section_ = Section::None;
    if (keyword == "credits") {
      // The first credits line is remembered only to be named in this limit's message.
      if (credits_.lines.size() == kMaxCreditLines) {
        return "a song has at most " + std::to_string(kMaxCreditLines) + " credits lines (the first is line " +
               std::to_string(firstCreditsLine_) + ")";
      }
      if (credits_.lines.empty()) firstCreditsLine_ = line_;
      credits_.lines.push_back(std::move(text));
      return std::string();
    }
    const bool title = keyword == "title";
    int& lineOf = title ? titleLine_ : authorLine_;
    // title and author share this code through a reference to their own line counter, so each can
    // be given only once.
    if (lineOf) return what + " is already given at line " + std::to_string(lineOf);
    // An empty title or author would say nothing: a song without one leaves
    // the line out.
    if (text.empty()) return what + " is empty (leave the line out for a song without one)";
    lineOf = line_;
    (title ? credits_.title : credits_.author) = std::move(text);
    return std::string();
  }

  // Credits are printed on terminals and written into audio files' tags:
  // short UTF-8 text without control characters, which a terminal might
  // obey and a tag cannot hold.
  static std::optional<std::string> creditTextProblem(const std::string& text) {
    // The text is walked one UTF-8 character at a time. A length of 0 means the byte at `at` does
    // not start a valid character, and that byte is quoted in the message.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = utf8Length(text, at);
      if (length == 0) return "is not UTF-8 (" + inQuotes(text.substr(at, 1)) + "): " + inQuotes(text);
      if (isControlCharacter(text, at, length)) {
        return "has a control character (" + inQuotes(text.substr(at, length)) + "): " + inQuotes(text);
      }
      at += length;
    }
    // The byte limit is checked after the character checks, so a text that is both too long and
    // malformed reports the malformed character.
    if (text.size() > kMaxCreditBytes) {
      return "has " + std::to_string(text.size()) + " bytes, more than " + std::to_string(kMaxCreditBytes);
    }
    return std::nullopt;
  }

  // The value must be 1 to kMaxRowsPerPattern and may be given once.
  std::optional<std::string> rowsLine(const Tokens& t) {
    return countLine(t, "rows", "rows per pattern", kMaxRowsPerPattern, rowsLine_, rowsPerPattern_);
  }

  // Optional: without this line checkPositions takes the count from the first order list.
  std::optional<std::string> positionsLine(const Tokens& t) {
    return countLine(t, "positions", "order positions", kMaxOrderPositions, positionsLine_, positions_);
  }

  // A header line that gives the song one count, a whole number from 1 to
  // `maximum`, once: `lineOf` remembers where it was given.
  std::optional<std::string> countLine(const Tokens& t, const char* keyword, const std::string& what,
                                       std::int32_t maximum, int& lineOf, std::int32_t& count) {
    // Expects exactly the keyword and one number. For example `rows 64` sets count to 64, while
    // `rows 0` and `rows 300` are refused.
    if (t.size() != 2) return "expected '" + std::string(keyword) + " <" + what + ">'";
    std::int64_t n = 0;
    if (!parseInt(t[1].text, n) || n < 1 || n > maximum) {
      return what + " " + inQuotes(t[1].text) + " must be a whole number from 1 to " + std::to_string(maximum);
    }
    // The range is checked before the repeat, as in tempoLine.
    if (lineOf) return "the " + what + " are already set at line " + std::to_string(lineOf);
    count = static_cast<std::int32_t>(n);
    lineOf = line_;
    // Like every header line, this closes any open block.
    section_ = Section::None;
    return std::nullopt;
  }

  // Shared by 'instrument' and 'track' lines; what names the keyword in the message.
  std::optional<std::string> channelNumber(const Token& token, const char* what, std::int32_t& number) {
    std::int64_t n = 0;
    if (!parseInt(token.text, n) || n < 0 || n >= kTrackCount) {
      return std::string(what) + " " + inQuotes(token.text) + " must be a number from 0 to 13";
    }
    number = static_cast<std::int32_t>(n);
    return std::nullopt;
  }

  // A label names a stem file and a report's column, and is printed as it
  // is: printable text of a sensible length.
  static std::optional<std::string> labelProblem(const std::string& label) {
    std::size_t characters = 0;
    // Counts characters, not bytes; a byte utf8Length rejects counts as one character, so the loop
    // always moves forward.
    for (std::size_t at = 0; at < label.size(); ++characters) at += std::max<std::size_t>(1, utf8Length(label, at));
    const std::string rule = "a label is at most " + std::to_string(kMaxLabelCharacters) +
                             " characters of printable text (letters, digits, spaces, punctuation)";
    if (characters > kMaxLabelCharacters) {
      return "the label " + inQuotes(label) + " has " + std::to_string(characters) + " characters: " + rule;
    }
    // What a message would have to escape does not print.
    if (visibleText(label, label.size()) != label) return "the label " + inQuotes(label) + " does not print: " + rule;
    return std::nullopt;
  }

  std::optional<std::string> instrumentLine(const Tokens& t) {
    // The label is the optional third token; it must be quoted to hold spaces.
    if (t.size() < 2 || t.size() > 3) return std::string("expected 'instrument <channel 0-13> [label]'");
    std::int32_t c = 0;
    if (auto problem = channelNumber(t[1], "instrument", c)) return problem;
    Instrument& instrument = instruments_[c];
    if (instrument.defined) {
      return "instrument " + std::to_string(c) + " is already defined at line " + std::to_string(instrument.line);
    }
    instrument.defined = true;
    instrument.line = line_;
    if (t.size() == 3) {
      if (auto problem = labelProblem(t[2].text)) return problem;
      instrument.label = t[2].text;
    }
    // Every defined instrument gets a settings record with four values, whose lines are 0 because
    // the source did not give them. A later 'settings' line overwrites values and sets their
    // lines, while a second setting of the same parameter is refused.
    instrument.settings.category = static_cast<std::int32_t>(PatchCategory::Settings);
    instrument.settings.info = &channelSettings();
    instrument.settings.line = line_;
    // A polyphonic channel with a straight glide unless the source says otherwise.
    instrument.settings.values = {0.0f, 0.0f, 0.5f, 0.0f};
    instrument.settings.valueLines = {0, 0, 0, 0};
    section_ = Section::Instrument;
    // Later lines of the block go to this channel. record_ is cleared so that parameter, 'in' and
    // 'route' lines before the first device are refused.
    instrument_ = c;
    record_ = nullptr;
    return std::nullopt;
  }

  std::optional<std::string> trackLine(const Tokens& t) {
    if (t.size() != 2) return std::string("expected 'track <track 0-13>'");
    std::int32_t n = 0;
    if (auto problem = channelNumber(t[1], "track", n)) return problem;
    // Tracks and instruments are numbered separately, so track n may be written whether or not
    // instrument n is defined.
    Track& track = tracks_[n];
    if (track.defined) return "track " + std::to_string(n) + " is already defined at line " + std::to_string(track.line);
    track.defined = true;
    track.line = line_;
    section_ = Section::Track;
    track_ = n;
    // Cleared so that event rows before this track's first 'pattern' line are refused.
    pattern_ = nullptr;
    return std::nullopt;
  }

  // ---- Instruments -------------------------------------------------------

  std::optional<std::string> instrumentStatement(const Tokens& t) {
    const std::string& word = t[0].text;
    Instrument& instrument = instruments_[instrument_];
    // A 'settings' line may appear once per instrument and makes the settings the current record,
    // so bare parameter lines after it set settings values until the next device line.
    if (word == "settings") {
      if (settingsLine_[instrument_]) {
        return "the settings are already given at line " + std::to_string(settingsLine_[instrument_]);
      }
      settingsLine_[instrument_] = line_;
      record_ = &instrument.settings;
      return params(t, 1);
    }
    // 'voice', 'channel' and 'mod' each start a device line.
    if (auto category = categoryOf(word)) return deviceLine(t, *category);
    if (word == "in") return inputLine(t);
    if (word == "route") return routeLine(t);
    // A bare line is taken as parameter pairs for the current record; before any device the first
    // word is more likely a misspelt keyword, hence the suggestions.
    if (!record_) return inQuotes(word) + " before the first device of the instrument" + didYouMean(word, kInstrumentKeywords);
    return params(t, 0);
  }

  std::optional<std::string> deviceLine(const Tokens& t, std::int32_t category) {
    // At least a slot and a device name; parameter pairs may follow on the same line.
    if (t.size() < 3) return std::string("expected '") + categoryWord(category) + " <slot> <device> [parameters]'";
    std::int64_t slot = 0;
    if (!parseInt(t[1].text, slot) || slot < 0 || slot >= slotCount(category)) {
      return std::string(categoryWord(category)) + " slot " + inQuotes(t[1].text) + " is outside 0-" +
             std::to_string(slotCount(category) - 1);
    }
    const DeviceInfo* info = findDevice(t[2].text);
    if (!info) return unknownDevice(t[2].text);
    const bool modulatorLevel = category == static_cast<std::int32_t>(PatchCategory::Modulator);
    // The catalog marks each device as modulator or not, and the 'mod' level takes only
    // modulators.
    if (info->modulator != modulatorLevel) {
      return modulatorLevel ? info->name.data() + std::string(" is an audio device, not a modulator")
                            : info->name.data() + std::string(" is a modulator; modulators go in 'mod' slots");
    }
    // A device lives in a voice when it is at voice level, or when it is a modulator in a slot
    // from kFirstVoiceModulatorSlot up; lower modulator slots are at channel level.
    const bool voiceLevel = category == 0 || (modulatorLevel && slot >= kFirstVoiceModulatorSlot);
    if (voiceLevel && !info->inVoice) {
      return std::string(info->name) + " cannot live in a voice" +
             (modulatorLevel ? " (modulator slots 16-31); use a slot from 0 to 15" : "");
    }
    if (!voiceLevel && !info->inChannel) {
      return std::string(info->name) + " cannot live at channel level" +
             (modulatorLevel ? " (modulator slots 0-15); use a slot from 16 to 31" : "");
    }
    Instrument& instrument = instruments_[instrument_];
    // Slots are unique per level only: voice slot 2 and channel slot 2 may both be filled.
    for (const Record& other : instrument.devices) {
      if (other.category == category && other.slot == slot) {
        return std::string(categoryWord(category)) + " slot " + std::to_string(slot) + " already holds " +
               std::string(other.info->name) + " (line " + std::to_string(other.line) + ")";
      }
    }
    Record record;
    record.category = category;
    record.slot = static_cast<std::int32_t>(slot);
    record.info = info;
    record.line = line_;
    instrument.devices.push_back(std::move(record));
    // Any push_back may move the vector's elements, so record_ is set to back() right after the
    // push and always points at the latest device.
    record_ = &instrument.devices.back();
    return params(t, 3);
  }

  // name value pairs from token `first` on, into the current record.
  std::optional<std::string> params(const Tokens& t, std::size_t first) {
    Record& record = *record_;
    const DeviceInfo& info = *record.info;
    for (std::size_t i = first; i < t.size(); i += 2) {
      const std::string& name = t[i].text;
      const std::int32_t index = info.paramIndex(name);
      if (index == 0) {
        // A device name or level word among parameters means two devices were written on one line.
        if (findDevice(name) || categoryOf(name)) {
          return inQuotes(name) + " must begin its own line";
        }
        // A word that begins an instrument's line may be a misspelt keyword.
        if (i == 0) return unknownParam(info, name, kInstrumentKeywords);
        return unknownParam(info, name);
      }
      if (i + 1 >= t.size()) return "parameter " + inQuotes(name) + " has no value";
      float value = 0.0f;
      if (!paramValue(info.params[index - 1], t[i + 1].text, value)) return notAValue(info.params[index - 1], t[i + 1].text);
      // The vectors grow to the highest index set. Setting only parameter 3 gives values {0, 0, v}
      // and valueLines {0, 0, line}.
      if (static_cast<std::size_t>(index) > record.values.size()) {
        record.values.resize(index, 0.0f);
        record.valueLines.resize(index, 0);
      }
      // A zero line marks a value the source has not given yet; any other line means a repeat.
      if (record.valueLines[index - 1]) {
        return "parameter " + inQuotes(name) + " is already set at line " + std::to_string(record.valueLines[index - 1]);
      }
      record.values[index - 1] = value;
      record.valueLines[index - 1] = line_;
    }
    return std::nullopt;
  }

  // A named value is tried before number parsing. Any number is accepted here; whether it lies in
  // the parameter's range is left to the warnings.
  static bool paramValue(const ParamInfo& param, const std::string& text, float& value) {
    for (const NamedValue& named : param.values) {
      if (named.name == text) {
        value = named.value;
        return true;
      }
    }
    return parseFloat(text, value);
  }

  std::optional<std::string> inputLine(const Tokens& t) {
    if (!record_) return std::string("'in' before the first device of the instrument");
    // Settings take parameter pairs only.
    if (record_->category == static_cast<std::int32_t>(PatchCategory::Settings)) {
      return std::string("the settings have no inputs");
    }
    // The source is written as slot.output. For example `in 0 <- 2.1` reads output 1 of slot 2
    // into input 0, and `2` alone means output 0.
    if (t.size() != 4 || t[2].text != "<-") return std::string("expected 'in <input> <- <slot>.<output>'");
    std::int64_t input = 0;
    // Inputs are numbered from 0 and the device's input count is the bound.
    if (!parseInt(t[1].text, input) || input < 0 || input >= record_->info->inputs) {
      return std::string(record_->info->name) + " has " + std::to_string(record_->info->inputs) +
             " input(s); there is no input " + inQuotes(t[1].text);
    }
    const std::string& source = t[3].text;
    const std::size_t dot = source.find('.');
    std::int64_t slot = 0;
    std::int64_t output = 0;
    // Without a dot, substr(0, npos) is the whole word and output stays 0. The output's upper
    // bound is checked in checkInstrument, because the source device may be declared later.
    if (!parseInt(std::string_view(source).substr(0, dot), slot) ||
        (dot != std::string::npos && !parseInt(std::string_view(source).substr(dot + 1), output)) || slot < 0 ||
        slot >= slotCount(record_->category) || output < 0) {
      return inQuotes(source) + " is not a source slot.output";
    }
    // Each input takes one source; the same source may feed several inputs.
    for (const Connection& c : record_->connections) {
      if (c.input == input) return "input " + std::to_string(input) + " is already connected at line " + std::to_string(c.line);
    }
    record_->connections.push_back({static_cast<std::int32_t>(input), static_cast<std::int32_t>(slot),
                                    static_cast<std::int32_t>(output), line_});
    return std::nullopt;
  }

  std::optional<std::string> routeLine(const Tokens& t) {
    // Only the latest device line can own a route, and it must be a modulator.
    if (!record_ || record_->category != static_cast<std::int32_t>(PatchCategory::Modulator)) {
      return std::string("only a modulator has routes");
    }
    if (t.size() != 5) return std::string("expected 'route <voice|channel> <slot> <modulation input> <amount>'");
    const auto category = categoryOf(t[1].text);
    // Routes drive audio devices; 'mod' is refused as a target level.
    if (!category || *category == static_cast<std::int32_t>(PatchCategory::Modulator)) {
      return "a route drives a 'voice' or 'channel' device, not " + inQuotes(t[1].text);
    }
    std::int64_t slot = 0;
    // The target slot's range is known here; whether a device sits in it is checked after the
    // whole file is read.
    if (!parseInt(t[2].text, slot) || slot < 0 || slot >= slotCount(*category)) {
      return std::string(categoryWord(*category)) + " slot " + inQuotes(t[2].text) + " is outside 0-" +
             std::to_string(slotCount(*category) - 1);
    }
    float amount = 0.0f;
    // Any number is accepted, including negative amounts.
    if (!parseFloat(t[4].text, amount)) return "route amount " + inQuotes(t[4].text) + " is not a number";
    if (record_->routes.size() == kMaxRoutesPerModulator) {
      return std::string("a modulator has at most 255 routes (its record counts them in one byte)");
    }
    record_->routes.push_back({*category, static_cast<std::int32_t>(slot), t[3].text, amount, line_});
    return std::nullopt;
  }

  // ---- Tracks ------------------------------------------------------------

  std::optional<std::string> trackStatement(const Tokens& t) {
    const std::string& word = t[0].text;
    if (word == "order") return orderLine(t);
    if (word == "pattern") return patternLine(t);
    // Any line in a track block starting with a whole number is an event row.
    std::int64_t row = 0;
    if (parseInt(word, row)) return eventLine(t, row);
    return inQuotes(word) + " in a track block: expected 'order', 'pattern' or an event row" +
           didYouMean(word, kTrackKeywords);
  }

  std::optional<std::string> orderLine(const Tokens& t) {
    Track& track = tracks_[track_];
    // Each token is one entry, `pattern` or `pattern*count`. For example `order 1 2*3 0` appends
    // 1, 2, 2, 2 and 0; 0 plays the shared empty pattern.
    for (std::size_t i = 1; i < t.size(); ++i) {
      const std::string& entry = t[i].text;
      const std::size_t star = entry.find('*');
      std::int64_t pattern = 0;
      std::int64_t repeat = 1;
      if (!parseInt(std::string_view(entry).substr(0, star), pattern) ||
          (star != std::string::npos && !parseInt(std::string_view(entry).substr(star + 1), repeat)) ||
          pattern < 0 || pattern > kMaxPatternNumber || repeat < 1) {
        return "order entry " + inQuotes(entry) + " is not a pattern number (0-255), optionally '*count'";
      }
      for (std::int64_t r = 0; r < repeat; ++r) {
        // Checked entry by entry, so a huge repeat count stops here too.
        if (track.orders.size() == static_cast<std::size_t>(kMaxOrderPositions)) {
          return "track " + std::to_string(track_) + "'s order list has more than 255 positions";
        }
        track.orders.push_back({static_cast<std::int32_t>(pattern), line_});
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> patternLine(const Tokens& t) {
    std::int64_t number = 0;
    if (t.size() != 2 || !parseInt(t[1].text, number)) return std::string("expected 'pattern <number>'");
    // Pattern numbers are global across tracks, and 0 is reserved.
    if (number == 0) return std::string("pattern 0 is the shared empty pattern and cannot be written");
    if (number < 0 || number > kMaxPatternNumber) {
      return "pattern " + visibleText(t[1].text) + " is outside 1-255, the numbers an order entry can hold";
    }
    for (const Pattern& p : patterns_) {
      if (p.number == number) return "pattern " + visibleText(t[1].text) + " is already defined at line " + std::to_string(p.line);
    }
    Pattern pattern;
    pattern.number = static_cast<std::int32_t>(number);
    pattern.track = track_;
    pattern.line = line_;
    patterns_.push_back(std::move(pattern));
    // Like record_, this points at the vector's last element and is set right after the push.
    // checkPatterns sorts patterns_ only after parsing, when pattern_ is no longer used.
    pattern_ = &patterns_.back();
    return std::nullopt;
  }

  std::optional<std::string> eventLine(const Tokens& t, std::int64_t row) {
    // Events always belong to the latest 'pattern' line of the current track block.
    if (!pattern_) return std::string("an event before the first pattern of the track");
    if (row < 0 || row > kMaxRow) {
      return "row " + visibleText(t[0].text) + " is beyond 255, the most a pattern's time bytes can count";
    }
    // Rows may repeat but never go back. build stores unsigned deltas from the row before, so a
    // later event on an earlier row would make a wrong delta.
    if (!pattern_->events.empty() && row < pattern_->events.back().row) {
      return "row " + visibleText(t[0].text) + " comes before row " + std::to_string(pattern_->events.back().row) +
             " of the event above; events go in time order";
    }
    // The row must be followed by what happens on it.
    if (t.size() < 2) return std::string("an event row with no event");
    Event event;
    event.row = static_cast<std::int32_t>(row);
    event.line = line_;
    const std::string& what = t[1].text;
    if (what == "off") {
      if (t.size() != 3) return std::string("expected '<row> off <note>'");
      event.kind = Event::Kind::NoteOff;
      std::string why;
      if (!parseNote(t[2].text, event.note, &why)) return why;
    } else if (what == "set") {
      event.kind = Event::Kind::Param;
      if (auto problem = paramEvent(t, event)) return problem;
    } else if (what == "word") {
      std::int64_t word = 0;
      // Raw words are kept below 0x80000000; the check covers the parsed value, not the text's
      // form.
      if (t.size() != 3 || !parseInt(t[2].text, word) || word < 0 || word > 0x7FFFFFFF) {
        return std::string("expected '<row> word <value below 0x80000000>'");
      }
      event.kind = Event::Kind::Word;
      event.word = static_cast<std::uint32_t>(word);
      // A raw note event reaches the voices as any other note, so it keeps
      // to the same 0-127; other raw words pass as they are.
      const std::uint32_t status = (event.word >> 16) & 0xFF;
      // Only the status byte at bits 16-23 decides whether the note and velocity bytes must stay
      // within 0-127.
      if (status == kNoteOnStatus || status == kNoteOffStatus) {
        const std::uint32_t note = (event.word >> 8) & 0xFF;
        const std::uint32_t velocity = event.word & 0xFF;
        if (note > 127 || velocity > 127) {
          return "word " + visibleText(t[2].text) + " is a " + (status == kNoteOnStatus ? "note-on" : "note-off") + " with note " +
                 std::to_string(note) + " and velocity " + std::to_string(velocity) + "; both must be 0-127";
        }
      }
    } else {
      event.kind = Event::Kind::NoteOn;
      std::string why;
      // A word that is not a note may still be a badly written one: for note-like words or plain
      // numbers parseNote's own reason is more precise than the generic message.
      if (!parseNote(what, event.note, &why)) {
        std::int64_t number = 0;
        if (looksLikeNoteName(what) || parseInt(what, number)) return why;
        return inQuotes(what) + " is not a note (C-0 to G-9, or 0-127), 'off', 'set' or 'word'";
      }
      // A note line takes at most a velocity after the note.
      if (t.size() > 3) return std::string("expected '<row> <note> [velocity]'");
      if (t.size() == 3) {
        std::int64_t velocity = 0;
        if (!parseInt(t[2].text, velocity) || velocity < 0 || velocity > 127) {
          return "velocity " + inQuotes(t[2].text) + " must be a whole number from 0 to 127";
        }
        event.velocity = static_cast<std::int32_t>(velocity);
      }
    }
    pattern_->events.push_back(std::move(event));
    return std::nullopt;
  }

  std::optional<std::string> paramEvent(const Tokens& t, Event& event) {
    // The form is told apart by token count: 4 for a raw address, 5 for settings, 6 for a level
    // word and slot.
    if (t.size() == 4) {  // <row> set <address> <value>
      std::int64_t address = 0;
      if (!parseInt(t[2].text, address)) return inQuotes(t[2].text) + " is not a parameter address";
      event.address = address;
    } else if (t.size() == 5 && t[2].text == "settings") {
      event.category = static_cast<std::int32_t>(PatchCategory::Settings);
      event.param = t[3].text;
    } else if (t.size() == 6 && categoryOf(t[2].text)) {
      const std::int32_t category = *categoryOf(t[2].text);
      std::int64_t slot = 0;
      if (!parseInt(t[3].text, slot) || slot < 0 || slot >= slotCount(category)) {
        return std::string(categoryWord(category)) + " slot " + inQuotes(t[3].text) + " is outside 0-" +
               std::to_string(slotCount(category) - 1);
      }
      event.category = category;
      event.slot = static_cast<std::int32_t>(slot);
      event.param = t[4].text;
    } else {
      return std::string(
          "expected '<row> set <voice|channel|mod> <slot> <parameter> <value>', "
          "'<row> set settings <parameter> <value>' or '<row> set <address> <value>'");
    }
    // Named values resolve once the device is known.
    event.valueText = t.back().text;
    return std::nullopt;
  }

  // ---- Checks that need the whole song ----------------------------------

  const Record* findRecord(std::int32_t channel, std::int32_t category, std::int32_t slot) const {
    // Settings answer only to slot 0 and only for a defined instrument; an undefined instrument
    // has no devices, so every other lookup gives null.
    const Instrument& instrument = instruments_[channel];
    if (category == static_cast<std::int32_t>(PatchCategory::Settings)) {
      return instrument.defined && slot == 0 ? &instrument.settings : nullptr;
    }
    for (const Record& r : instrument.devices) {
      if (r.category == category && r.slot == slot) return &r;
    }
    return nullptr;
  }

  std::optional<Failure> check() {
    if (!tempoLine_) return Failure{1, "the song has no 'tempo' line"};
    if (!rowsLine_) return Failure{1, "the song has no 'rows' line"};
    // The order matters: checkPatterns sorts patterns and resolves parameter events,
    // checkPositions fixes positions_, and checkTrack relies on the sorted, gap-free numbering
    // checkPatterns enforces.
    for (std::int32_t c = 0; c < kTrackCount; ++c) {
      if (auto failure = checkInstrument(c)) return failure;
    }
    if (auto failure = checkPatterns()) return failure;
    if (auto failure = checkPositions()) return failure;
    for (std::int32_t t = 0; t < kTrackCount; ++t) {
      if (auto failure = checkTrack(t)) return failure;
    }
    return std::nullopt;
  }

  std::optional<Failure> checkInstrument(std::int32_t c) {
    Instrument& instrument = instruments_[c];
    if (!instrument.defined) return std::nullopt;
    std::size_t commands = 0;
    for (Record& record : instrument.devices) {
      for (const Connection& k : record.connections) {
        // Sources are looked up at the reading device's own level, so a voice device reads only
        // voice slots.
        const Record* source = findRecord(c, record.category, k.sourceSlot);
        const std::string level = categoryWord(record.category);
        if (!source) return Failure{k.line, "no " + level + " device in slot " + std::to_string(k.sourceSlot)};
        if (k.sourceOutput >= source->info->outputs) {
          return Failure{k.line, std::string(source->info->name) + " in " + level + " slot " +
                                     std::to_string(k.sourceSlot) + " has no output " + std::to_string(k.sourceOutput)};
        }
        // Audio devices read only lower slots at their level, so connections within a level always
        // run from lower slots to higher ones. For example voice slot 3 may read slot 1 but not 3
        // or 5.
        if (record.category != static_cast<std::int32_t>(PatchCategory::Modulator) && k.sourceSlot >= record.slot) {
          return Failure{k.line, "slot " + std::to_string(k.sourceSlot) + " is not below slot " +
                                     std::to_string(record.slot) + "; a device reads only from lower slots"};
        }
        // Modulators may read any slot at their level, except that a channel-level one (below
        // kFirstVoiceModulatorSlot) may not read a voice-level one.
        if (record.category == static_cast<std::int32_t>(PatchCategory::Modulator) &&
            k.sourceSlot >= kFirstVoiceModulatorSlot && record.slot < kFirstVoiceModulatorSlot) {
          return Failure{k.line, "a channel-level modulator cannot read a voice-level one"};
        }
      }
      for (const RouteLine& route : record.routes) {
        const Record* target = findRecord(c, route.category, route.slot);
        if (!target) {
          return Failure{route.line, std::string("no ") + categoryWord(route.category) + " device in slot " +
                                         std::to_string(route.slot) + " to route to"};
        }
        // A voice-level modulator may drive voice devices only; driving a channel target needs a
        // slot below kFirstVoiceModulatorSlot.
        if (route.category == static_cast<std::int32_t>(PatchCategory::Channel) &&
            record.slot >= kFirstVoiceModulatorSlot) {
          return Failure{route.line, "a channel-level device can only take channel-level modulators (slots 0-15)"};
        }
        // The input may be named, or numbered from 1. For example "2" on a target with three
        // modulation inputs and none named "2" resolves to input 2.
        std::int32_t input = target->info->groupNumber(route.input);
        std::int64_t number = 0;
        if (input == 0 && parseInt(route.input, number) && number >= 1 &&
            number <= static_cast<std::int64_t>(target->info->groups.size())) {
          input = static_cast<std::int32_t>(number);
        }
        if (input == 0) {
          return Failure{route.line, std::string(target->info->name) + " has no modulation input " +
                                         inQuotes(route.input) + didYouMean(route.input, target->info->groups)};
        }
        // Routes are collected channel by channel and in file order within each; build copies this
        // list as it is.
        resolvedRoutes_.push_back(
            {ParamAddress::modInput(route.category, route.slot, input), route.amount});
      }
      // One command per device, plus one for each connection, each value up to the highest index
      // set, and each route. For example three devices with one connection and four values each,
      // plus four settings values, give 3 × 6 + 4 = 22.
      commands += 1 + record.connections.size() + record.values.size() + record.routes.size();
    }
    commands += instrument.settings.values.size();
    if (commands > static_cast<std::size_t>(CommandQueue::kCapacity)) {
      return Failure{instrument.line, "instrument " + std::to_string(c) + " needs " + std::to_string(commands) +
                                          " commands, more than a channel's queue holds (2560)"};
    }
    return std::nullopt;
  }

  std::optional<Failure> checkPatterns() {
    // From here on patterns_[k - 1] is pattern k, which checkTrack, build and checkedSong rely on.
    std::sort(patterns_.begin(), patterns_.end(),
              [](const Pattern& a, const Pattern& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      // After sorting, index i must hold number i + 1. With patterns 1, 2 and 4 the check fails at
      // index 2 and reports pattern 3 as missing, at pattern 4's line.
      if (patterns_[i].number != static_cast<std::int32_t>(i + 1)) {
        return Failure{patterns_[i].line, "pattern " + std::to_string(i + 1) +
                                              " is missing: patterns are numbered from 1 without gaps"};
      }
      for (Event& event : patterns_[i].events) {
        // Rows were bounded by 255 while parsing; the song's row count is known only now.
        if (event.row >= rowsPerPattern_) {
          return Failure{event.line, "row " + std::to_string(event.row) + " is past the last row of a " +
                                         std::to_string(rowsPerPattern_) + "-row pattern"};
        }
        if (event.kind == Event::Kind::Param) {
          // Parameter events are resolved against the instrument of the track that owns the
          // pattern.
          if (auto problem = resolveParamEvent(patterns_[i].track, event)) return Failure{event.line, *problem};
        }
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> resolveParamEvent(std::int32_t track, Event& event) {
    const std::string where = "instrument " + std::to_string(track);
    const Record* record = nullptr;
    std::int32_t index = 0;
    if (event.address) {
      const std::int64_t a = *event.address;
      // A raw address must lie in scopes 0-3, be a whole multiple of the parameter unit, and not
      // fall on a slot boundary.
      if (a < 0 || a >= 4 * ParamAddress::kScopeUnit || a % ParamAddress::kParameterUnit != 0 ||
          a % ParamAddress::kSlotUnit == 0) {
        return "address " + std::to_string(a) + " is not a parameter address (scope 0-3, slot, parameter x 10)";
      }
      const ParamAddress decoded = ParamAddress::decode(static_cast<std::int32_t>(a));
      record = findRecord(track, decoded.scope, decoded.slot);
      if (!record) {
        return where + " has no device at address " + std::to_string(a) + " (" + categoryWord(decoded.scope) +
               " slot " + std::to_string(decoded.slot) + ")";
      }
      index = decoded.parameterIndex();
      // The address may name any parameter number, so it is checked against the device's parameter
      // count.
      if (index > static_cast<std::int32_t>(record->info->params.size())) {
        return std::string(record->info->name) + " has no parameter " + std::to_string(index);
      }
      event.category = decoded.scope;
      event.slot = decoded.slot;
    } else {
      record = findRecord(track, event.category, event.slot);
      if (!record) {
        if (event.category == static_cast<std::int32_t>(PatchCategory::Settings)) return where + " is not defined";
        return where + " has no " + categoryWord(event.category) + " device in slot " + std::to_string(event.slot);
      }
      index = record->info->paramIndex(event.param);
      if (index == 0) return unknownParam(*record->info, event.param);
    }
    // Both forms end here: the value text is read with the parameter's named values, then the
    // address is rebuilt from category, slot and index, so a raw address is stored in the same
    // form as a named one.
    if (!paramValue(record->info->params[index - 1], event.valueText, event.value)) {
      return notAValue(record->info->params[index - 1], event.valueText);
    }
    event.address = ParamAddress::parameter(event.category, event.slot, index);
    return std::nullopt;
  }

  // The song's number of positions: the 'positions' line's, or else that of
  // the first order list; every track block's order list must have as many.
  std::optional<Failure> checkPositions() {
    // -1 while no list has set the count.
    std::int32_t from = -1;  // the track whose list set the count
    if (!positionsLine_) {
      // Without a 'positions' line the first track, by number, with a non-empty order list sets
      // the count.
      for (std::int32_t t = 0; t < kTrackCount && from < 0; ++t) {
        if (!tracks_[t].orders.empty()) from = t;
      }
      if (from < 0) return Failure{1, "the song has no 'positions' line and no 'order' list to count them from"};
      positions_ = static_cast<std::int32_t>(tracks_[from].orders.size());
    }
    for (std::int32_t t = 0; t < kTrackCount; ++t) {
      const Track& track = tracks_[t];
      // Tracks without a block are skipped: build leaves their positions at 0, the shared empty
      // pattern.
      if (!track.defined || track.orders.size() == static_cast<std::size_t>(positions_)) continue;
      // The error points at the last order entry, or at the track line when there is none.
      const int line = track.orders.empty() ? track.line : track.orders.back().line;
      const std::string has = "track " + std::to_string(t) + "'s order list has " +
                              std::to_string(track.orders.size()) + " positions; ";
      if (positionsLine_) {
        return Failure{line, has + "the 'positions' line (line " + std::to_string(positionsLine_) + ") says " +
                                 std::to_string(positions_)};
      }
      return Failure{line, has + "track " + std::to_string(from) + "'s has " + std::to_string(positions_) +
                               " (line " + std::to_string(tracks_[from].orders.front().line) + ")"};
    }
    return std::nullopt;
  }

  std::optional<Failure> checkTrack(std::int32_t t) {
    const Track& track = tracks_[t];
    if (!track.defined) return std::nullopt;
    for (const OrderEntry& entry : track.orders) {
      // Pattern 0 always exists and belongs to every track.
      if (entry.pattern == 0) continue;
      // After checkPatterns the numbers run 1 to patterns_.size(), so this bound is the only
      // existence check needed.
      if (entry.pattern > static_cast<std::int32_t>(patterns_.size())) {
        return Failure{entry.line, "pattern " + std::to_string(entry.pattern) + " does not exist"};
      }
      const Pattern& pattern = patterns_[entry.pattern - 1];
      if (pattern.track != t) {
        return Failure{entry.line, "pattern " + std::to_string(entry.pattern) + " belongs to track " +
                                       std::to_string(pattern.track) + " (line " + std::to_string(pattern.line) + ")"};
      }
    }
    return std::nullopt;
  }

  // ---- Tables ------------------------------------------------------------

  void build(SongImage& image) {
    // Runs only after check, so every pattern, address, route and position count is already valid.
    image.songTempo = tempo_;
    image.rowsPerPattern = rowsPerPattern_;
    image.credits = credits_;
    image.orderPositions = positions_;
    // One byte per track and position, track-major: track t's position p is at t × positions_ + p.
    // Undefined tracks stay all 0.
    image.orders.assign(static_cast<std::size_t>(kTrackCount * positions_), 0);
    for (std::int32_t t = 0; t < kTrackCount; ++t) {
      for (std::size_t p = 0; p < tracks_[t].orders.size(); ++p) {
        image.orders[t * positions_ + p] = static_cast<std::uint8_t>(tracks_[t].orders[p].pattern);
      }
    }
    // patternSizes[k] is pattern k's number of time/word entries; patterns_ is sorted, so the
    // pushes below follow pattern numbers.
    image.patternSizes.assign(1, 0);  // pattern 0, the shared empty one
    for (const Pattern& pattern : patterns_) {
      std::int32_t previous = 0;
      std::int32_t entries = 0;
      for (const Event& event : pattern.events) {
        // Times are deltas from the previous event's row. Rows 0, 4 and 4 are stored as 0, 4 and
        // 0.
        image.eventTimes.push_back(static_cast<std::uint8_t>(event.row - previous));
        previous = event.row;
        switch (event.kind) {
          case Event::Kind::NoteOn:
            image.eventWords.push_back(kNoteOnStatus << 16 | std::uint32_t(event.note) << 8 |
                                       std::uint32_t(event.velocity));
            break;
          case Event::Kind::NoteOff:
            image.eventWords.push_back(kNoteOffStatus << 16 | std::uint32_t(event.note) << 8);
            break;
          case Event::Kind::Word:
            image.eventWords.push_back(event.word);
            break;
          // A parameter event takes two entries: the flagged address word, then a second word with
          // time 0 holding the float's bits. eventTimes and eventWords therefore always grow
          // together. For example a note on row 0 and a set on row 2 give times 0, 2, 0 and a size
          // of 3.
          case Event::Kind::Param:
            image.eventWords.push_back(kParameterEventBit | static_cast<std::uint32_t>(*event.address));
            image.eventTimes.push_back(0);
            image.eventWords.push_back(std::bit_cast<std::uint32_t>(event.value));
            ++entries;
            break;
        }
        ++entries;
      }
      image.patternSizes.push_back(entries);
    }

    // patchCounts[c × 4 + j] is channel c's record count at level j; channels without an
    // instrument keep 0.
    image.patchCounts.assign(kPatchChannelCount * 4, 0);
    for (std::int32_t c = 0; c < kTrackCount; ++c) {
      Instrument& instrument = instruments_[c];
      if (!instrument.defined) continue;
      // For each channel the records go out level by level. Settings is always its own single
      // record; the other levels list their devices in file order.
      for (std::int32_t j = 0; j < kPatchCategoryCount; ++j) {
        std::vector<const Record*> records;
        if (j == static_cast<std::int32_t>(PatchCategory::Settings)) {
          records.push_back(&instrument.settings);
        } else {
          for (const Record& r : instrument.devices) {
            if (r.category == j) records.push_back(&r);
          }
        }
        image.patchCounts[c * 4 + j] = static_cast<std::uint8_t>(records.size());
        for (const Record* r : records) {
          // Each device record is slot, type, value count and connection count; modulator records
          // add a route count as a fifth byte.
          image.deviceRecords.push_back(static_cast<std::uint8_t>(r->slot));
          image.deviceRecords.push_back(static_cast<std::uint8_t>(r->info->type));
          image.deviceRecords.push_back(static_cast<std::uint8_t>(r->values.size()));
          image.deviceRecords.push_back(static_cast<std::uint8_t>(r->connections.size()));
          if (j == static_cast<std::int32_t>(PatchCategory::Modulator)) {
            image.deviceRecords.push_back(static_cast<std::uint8_t>(r->routes.size()));
          }
          // Four bytes per connection: input, the level (which is also the source's level), source
          // slot and source output.
          for (const Connection& k : r->connections) {
            image.connectionRecords.push_back(static_cast<std::uint8_t>(k.input));
            image.connectionRecords.push_back(static_cast<std::uint8_t>(j));
            image.connectionRecords.push_back(static_cast<std::uint8_t>(k.sourceSlot));
            image.connectionRecords.push_back(static_cast<std::uint8_t>(k.sourceOutput));
          }
          // Values are written up to the highest index set, so a skipped lower parameter is
          // written as 0.
          image.paramValues.insert(image.paramValues.end(), r->values.begin(), r->values.end());
        }
      }
    }
    // Resolved instrument by instrument, each in file order; since only
    // modulators own routes, that is the order of the modulator records.
    image.routeRecords = resolvedRoutes_;
  }

  // ---- What the warnings read ---------------------------------------------

  CheckedDevice checkedDevice(std::int32_t channel, const Record& record) const {
    // Copies a record into what checkSong reads, with routes resolved to modulation input numbers.
    CheckedDevice device;
    device.category = record.category;
    device.slot = record.slot;
    device.info = record.info;
    device.line = record.line;
    device.values = record.values;
    device.valueLines = record.valueLines;
    for (const Connection& k : record.connections) {
      device.inputs.push_back({k.input, k.sourceSlot, k.sourceOutput, k.line});
    }
    for (const RouteLine& route : record.routes) {
      // Resolved as checkInstrument did, which has accepted every route.
      const Record* target = findRecord(channel, route.category, route.slot);
      // The name is tried first and a plain number second, matching checkInstrument, which already
      // refused numbers outside the target's inputs.
      std::int32_t group = target->info->groupNumber(route.input);
      std::int64_t number = 0;
      if (group == 0 && parseInt(route.input, number)) group = static_cast<std::int32_t>(number);
      device.routes.push_back({route.category, route.slot, group, route.amount, route.line});
    }
    return device;
  }

  // Runs only after a successful check: it reads the sorted patterns, the resolved event addresses
  // and the accepted routes.
  CheckedSong checkedSong() const {
    CheckedSong song;
    song.tempo = tempo_;
    song.tempoLine = tempoLine_;
    for (std::int32_t c = 0; c < kTrackCount; ++c) {
      const Instrument& instrument = instruments_[c];
      // Every channel gets an entry, defined or not, so instruments is indexed by channel.
      CheckedInstrument& checked = song.instruments.emplace_back();
      checked.defined = instrument.defined;
      checked.line = instrument.line;
      for (const Record& record : instrument.devices) checked.devices.push_back(checkedDevice(c, record));
      checked.settings = checkedDevice(c, instrument.settings);
    }
    // Sorted by number since checkPatterns: patterns_[k - 1] is pattern k.
    song.patterns.resize(patterns_.size() + 1);
    // notes is indexed by pattern number, and index 0, the empty pattern, stays empty.
    for (const Pattern& pattern : patterns_) {
      std::vector<CheckedNoteEvent>& notes = song.patterns[pattern.number];
      for (const Event& event : pattern.events) {
        switch (event.kind) {
          case Event::Kind::NoteOn:
            notes.push_back({CheckedNoteEvent::Kind::On, event.row, event.note, 0.0f, event.line});
            break;
          case Event::Kind::NoteOff:
            notes.push_back({CheckedNoteEvent::Kind::Off, event.row, event.note, 0.0f, event.line});
            break;
          case Event::Kind::Word: {
            // Raw words count as notes only when their status byte is note-on or note-off; any
            // other raw word is left out of the note events.
            const std::uint32_t status = (event.word >> 16) & 0xFF;
            const auto note = static_cast<std::int32_t>((event.word >> 8) & 0xFF);
            if (status == kNoteOnStatus) notes.push_back({CheckedNoteEvent::Kind::On, event.row, note, 0.0f, event.line});
            if (status == kNoteOffStatus) notes.push_back({CheckedNoteEvent::Kind::Off, event.row, note, 0.0f, event.line});
            break;
          }
          case Event::Kind::Param: {
            // Parameter events go into the song-wide list with the owning track as their channel.
            const ParamAddress address = ParamAddress::decode(static_cast<std::int32_t>(*event.address));
            song.events.push_back(
                {pattern.track, address.scope, address.slot, address.parameterIndex(), event.value, event.line});
            // A settings event on the voice-mode parameter is also copied into the pattern's note
            // events, so the held-note checks see the mode change at its row.
            if (address.scope == static_cast<std::int32_t>(PatchCategory::Settings) &&
                address.parameterIndex() == Channel::kVoiceMode) {
              notes.push_back({CheckedNoteEvent::Kind::VoiceMode, event.row, 0, event.value, event.line});
            }
            break;
          }
        }
      }
    }
    // One order list per track, left empty for a track without a block.
    for (const Track& track : tracks_) {
      std::vector<std::int32_t>& order = song.orders.emplace_back();
      if (!track.defined) continue;
      for (const OrderEntry& entry : track.orders) order.push_back(entry.pattern);
    }
    return song;
  }

  enum class Section { None, Instrument, Track };

  // A view of compileSong's local name string.
  std::string_view fileName_;
  // The line being read; every remembered line below is one of its values, and 0 means not given.
  int line_ = 0;
  // The block the current line belongs to; each header line resets it to None.
  Section section_ = Section::None;
  float tempo_ = 0.0f;
  int tempoLine_ = 0;
  std::int32_t rowsPerPattern_ = 0;
  int rowsLine_ = 0;
  // Set by countLine, or by checkPositions from the first order list.
  std::int32_t positions_ = 0;  // from the 'positions' line or the order lists
  int positionsLine_ = 0;
  SongCredits credits_;
  int titleLine_ = 0;
  int authorLine_ = 0;
  int firstCreditsLine_ = 0;
  std::array<Instrument, kTrackCount> instruments_;
  // Per channel, the line of its 'settings' line, used to refuse a second one.
  std::array<int, kTrackCount> settingsLine_ = {};
  std::array<Track, kTrackCount> tracks_;
  std::vector<Pattern> patterns_;
  // Filled by checkInstrument and copied into the image by build.
  std::vector<RouteRecord> resolvedRoutes_;
  // The channel of the open instrument block.
  std::int32_t instrument_ = 0;
  // The track of the open track block.
  std::int32_t track_ = 0;
  // Where parameter, 'in' and 'route' lines go: the latest device or the settings of the open
  // instrument, or null before either.
  Record* record_ = nullptr;
  // Where event rows go: the latest pattern of the open track, or null before one.
  Pattern* pattern_ = nullptr;
};

}  // namespace

CompileResult compileSong(std::string_view text, std::string_view fileName) {
  // Editors that save UTF-8 with a byte-order mark put it before the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  // The name comes from whoever ran the compiler and may hold anything a
  // file name can: it is shown as the source is, but not cut short.
  constexpr std::size_t kMaxShownNameCharacters = 4096;
  // Every message quotes this name; visibleText makes it printable and keeps up to this many
  // characters.
  const std::string shownName = visibleText(fileName, kMaxShownNameCharacters);
  // The Compiler holds only a view of shownName, which lives until run returns.
  CompileResult result = Compiler(shownName).run(text);
  // A message quotes what it could not read: keep a giant word from making a
  // giant line.
  // (What it quotes of the source is cut shorter and is plain ASCII or
  // whole characters; the file's name may not be.)
  if (result.error.size() > kMaxMessageBytes) {
    // The cut leaves room for "..." within kMaxMessageBytes and then steps back over UTF-8
    // continuation bytes (10xxxxxx), so no character is split. Warnings are not shortened here.
    std::size_t cut = kMaxMessageBytes - 3;
    while (cut > 0 && (static_cast<unsigned char>(result.error[cut]) & 0xC0u) == 0x80u) --cut;
    result.error.replace(cut, std::string::npos, "...");
  }
  return result;
}

// Reads the file at path and compiles it under that name. Failures to read are reported with the
// path as given, without a line.
CompileResult compileSongFile(const std::string& path) {
  CompileResult result;
  std::error_code ignored;
  // A directory is named as such, which a failed open alone would not say.
  if (std::filesystem::is_directory(path, ignored)) {
    result.error = path + ": is a directory, not a song source";
    return result;
  }
  // Binary mode keeps the bytes as they are; compileSong itself handles carriage returns and a
  // byte-order mark.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is read right after the open failed, so the reason belongs to it.
    result.error = path + ": cannot read it (" + std::strerror(errno) + ")";
    return result;
  }
  // Read in pieces up to the limit, so that a pipe that never ends or a
  // huge file costs no more memory than the limit.
  std::string text;
  char piece[65536];
  // A short last read ends the loop with the stream failed but gcount above 0, so its bytes are
  // still appended before stopping.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text.append(piece, static_cast<std::size_t>(in.gcount()));
    // The limit is checked after each piece, so at most one piece beyond kMaxSourceBytes is ever
    // held.
    if (text.size() > kMaxSourceBytes) {
      result.error = path + ": too long for a song source (more than " + std::to_string(kMaxSourceBytes >> 20) +
                     " MiB)";
      return result;
    }
  }
  // The file's own path becomes the name in every message.
  return compileSong(text, path);
}

}  // namespace vellamorn
