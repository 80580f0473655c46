/*
 * Encodes a SongImage as a little-endian payload body followed by a trailer of magic, version,
 * body length and CRC-32, and reads such a payload back from the end of a file held in memory or
 * from the program file on disk. Reading goes trailer, checksum, decodeBody, then checkSongTables.
 * A failure gives an AttachedSong marked Damaged with a one-line problem, and a file whose tail
 * shows no magic gives None. checkSongTables checks the credits, walks the patch tables with
 * PatchCheck to learn which device sits in each channel's slots, then checks orders and patterns
 * against those placements.
 */
#include "song/song_payload.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/command_queue.h"
#include "engine/param_address.h"
#include "song/device_catalog.h"
#include "song/song_credits.h"

namespace vellamorn {

namespace {

// Begins the trailer. Finding it anywhere in the tail, but not where a whole trailer would start,
// marks a trailer cut short rather than a bare player.
constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'L', 'M', 'N', 'S', 'O', 'N', 'G'};

// ---- Writing ---------------------------------------------------------------

class Writer {
 public:
  // Appends to the caller's vector, so encodeSongPayload can go on writing the trailer through the
  // same Writer after inserting the magic by hand.
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void u32(std::uint32_t v) {
    // Low byte first, so the layout does not depend on the host's byte order.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  // Counts are written as 32 bits. Reader::count reads them back the same way.
  void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }

  void bytes(const std::vector<std::uint8_t>& v) {
    count(v.size());
    out_.insert(out_.end(), v.begin(), v.end());
  }
  void text(const std::string& s) {
    count(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  // Writes the count, then each element through `each`. Reader::array must be told the same
  // per-element byte size (4 for words, 8 for routes).
  template <class T, class Each>
  void array(const std::vector<T>& v, Each each) {
    count(v.size());
    for (const T& x : v) each(*this, x);
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// ---- Reading ---------------------------------------------------------------

std::uint32_t loadU32(const std::uint8_t* p) {
  // The mirror of Writer::u32: byte 0 is the lowest.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint64_t loadU64(const std::uint8_t* p) { return loadU32(p) | std::uint64_t{loadU32(p + 4)} << 32; }

// Reads the body front to back; once anything runs past its end, every
// later read gives zeros and empty arrays and `cutShort` stays set.
class Reader {
 public:
  // Holds a view only: the body's bytes must outlive the Reader. The cursor starts at 0 and never
  // passes the body's end.
  explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}

  bool cutShort() const { return cutShort_; }
  // Never wraps, since every failure parks the cursor exactly at the end.
  std::size_t left() const { return body_.size() - at_; }

  std::uint32_t u32() {
    if (!take(4)) return 0;
    const std::uint32_t v = loadU32(&body_[at_]);
    at_ += 4;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32() { return std::bit_cast<float>(u32()); }

  // An array's count, refused (0, cut short) unless that many elements of
  // `elementBytes` fit in what is left: nothing is allocated from a count
  // the body cannot hold.
  std::size_t count(std::size_t elementBytes) {
    // The count's own four bytes are taken first, so `left()` is what follows them.
    const std::uint32_t n = u32();
    // A division rather than n × elementBytes, which cannot overflow. Example: 10 bytes left and
    // 4-byte elements allow at most 2, so a count of 3 is refused and nothing is allocated.
    if (n > left() / elementBytes) {
      cutShort_ = true;
      at_ = body_.size();
      return 0;
    }
    return n;
  }

  void bytes(std::vector<std::uint8_t>& v) {
    const std::size_t n = count(1);
    // After a refused count, n is 0 and the cursor is at the end, so this assigns an empty range.
    v.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_), body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
  }
  void text(std::string& s) {
    const std::size_t n = count(1);
    s.assign(reinterpret_cast<const char*>(body_.data() + at_), n);
    at_ += n;
  }
  template <class T, class Each>
  void array(std::vector<T>& v, std::size_t elementBytes, Each each) {
    // A refused count resizes to 0 and the loop does nothing. A later element running out reads as
    // zero through take().
    v.resize(count(elementBytes));
    for (T& x : v) each(*this, x);
  }

 private:
  // On a shortage the cursor jumps to the end, so every later read fails too and decodeBody
  // reports a single cut-short problem.
  bool take(std::size_t n) {
    if (left() >= n) return true;
    cutShort_ = true;
    at_ = body_.size();
    return false;
  }

  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
  bool cutShort_ = false;
};

// What a body's bytes say, without judging the tables.
std::string decodeBody(std::span<const std::uint8_t> body, SongImage& image) {
  Reader in(body);
  in.bytes(image.orders);
  image.orderPositions = in.i32();
  in.bytes(image.eventTimes);
  in.array(image.eventWords, 4, [](Reader& r, std::uint32_t& w) { w = r.u32(); });
  in.array(image.patternSizes, 4, [](Reader& r, std::int32_t& n) { n = r.i32(); });
  image.songTempo = in.f32();
  image.rowsPerPattern = in.i32();
  in.bytes(image.patchCounts);
  in.bytes(image.deviceRecords);
  in.bytes(image.connectionRecords);
  in.array(image.routeRecords, 8, [](Reader& r, RouteRecord& route) {
    route.target = r.i32();
    route.amount = r.f32();
  });
  in.array(image.paramValues, 4, [](Reader& r, float& v) { v = r.f32(); });
  in.text(image.credits.title);
  in.text(image.credits.author);
  // A line takes at least its own count's four bytes.
  in.array(image.credits.lines, 4, [](Reader& r, std::string& line) { r.text(line); });
  // Checked first: once cut short, `left()` is 0 and the leftover test could not tell.
  if (in.cutShort()) return "the song payload is cut short: its tables end before they are complete";
  if (in.left() > 0) {
    return "the song payload has " + std::to_string(in.left()) + " bytes left over after its tables";
  }
  return "";
}

// Every failing path builds its result here, so a damaged song never carries a status of Song.
AttachedSong damaged(std::string problem) {
  AttachedSong song;
  song.status = PayloadStatus::Damaged;
  song.problem = std::move(problem);
  return song;
}

// What the trailer says, given the file's last bytes (all of them when the
// file is shorter than a trailer) and the file's size.
struct Trailer {
  // None means the file carries no payload at all: the bare player.
  PayloadStatus status = PayloadStatus::None;
  std::string problem;
  std::uint64_t bodyBytes = 0;
  std::uint32_t checksum = 0;
};

// `tail` is the last min(file size, trailer size) bytes. A payload is recognised only when the
// magic starts exactly one trailer length from the file's end.
Trailer readTrailer(std::span<const std::uint8_t> tail, std::uint64_t fileBytes) {
  Trailer trailer;
  if (tail.size() < kSongPayloadTrailerBytes ||
      !std::equal(kMagic.begin(), kMagic.end(), tail.end() - kSongPayloadTrailerBytes)) {
    // The magic further on than a whole trailer allows: the file lost the
    // end of its trailer. With no magic at all it is the bare player.
    if (std::search(tail.begin(), tail.end(), kMagic.begin(), kMagic.end()) != tail.end()) {
      trailer.status = PayloadStatus::Damaged;
      trailer.problem = "the song payload is cut short: the end of its trailer is missing";
    }
    return trailer;
  }
  // The fields after the magic: version at +0, body length at +4 (64 bits), checksum at +12.
  const std::uint8_t* p = tail.data() + tail.size() - kSongPayloadTrailerBytes + kMagic.size();
  const std::uint32_t version = loadU32(p);
  trailer.bodyBytes = loadU64(p + 4);
  trailer.checksum = loadU32(p + 12);
  // Stays Damaged unless the version, cap and length checks all pass.
  trailer.status = PayloadStatus::Damaged;
  if (version != kSongPayloadVersion) {
    trailer.problem = "the song payload is format version " + std::to_string(version) + "; this player reads version " +
                      std::to_string(kSongPayloadVersion);
  } else if (trailer.bodyBytes > kMaxSongPayloadBytes) {
    trailer.problem = "the song payload's length (" + std::to_string(trailer.bodyBytes) + " bytes) is more than the " +
                      std::to_string(kMaxSongPayloadBytes >> 20) + " MiB a song can take";
  } else if (trailer.bodyBytes > fileBytes - kSongPayloadTrailerBytes) {
    trailer.problem = "the song payload's length (" + std::to_string(trailer.bodyBytes) +
                      " bytes) runs past the start of the file";
  } else {
    trailer.status = PayloadStatus::Song;
  }
  return trailer;
}

AttachedSong readCheckedBody(std::span<const std::uint8_t> body, std::uint32_t checksum,
                             const DeviceRegistry& registry) {
  // The checksum covers the body only and is checked before decoding, so decodeBody sees only
  // bytes that match what the encoder wrote.
  if (crc32(body) != checksum) return damaged("the song payload's checksum does not match: the file is damaged");
  return readSongBody(body, registry);
}

// ---- Checking --------------------------------------------------------------

// The devices of one channel's instrument by category and slot; the
// settings stand in category 3, slot 0, when the instrument is defined.
using Placed = std::array<std::array<const DeviceInfo*, kVoiceSlotCount>, kPatchCategoryCount>;

// Guards every index that comes from the file: an out-of-range category or slot, or an empty slot,
// gives null instead of an out-of-bounds read.
const DeviceInfo* placedAt(const Placed& placed, std::int32_t category, std::int32_t slot) {
  if (category < 0 || category >= kPatchCategoryCount || slot < 0 || slot >= slotCount(category)) return nullptr;
  return placed[category][slot];
}

// A character the credits may hold: valid UTF-8 (shortest form, no
// surrogate, at most U+10FFFF) and no control character (C0, DEL, C1).
// Returns its length in bytes, 0 for anything else.
std::size_t creditCharacter(const std::string& s, std::size_t at) {
  const std::size_t n = utf8Length(s, at);
  return n == 0 || isControlCharacter(s, at, n) ? 0 : n;
}

// The byte limit is checked first, then each character in turn. An empty text passes.
std::string creditProblem(const std::string& text, const std::string& what) {
  if (text.size() > kMaxCreditBytes) {
    return "the song's " + what + " has " + std::to_string(text.size()) + " bytes, more than " +
           std::to_string(kMaxCreditBytes);
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = creditCharacter(text, at);
    if (n == 0) return "the song's " + what + " holds a control character or a byte that is not UTF-8";
    at += n;
  }
  return "";
}

// The line count is checked before any line, so no more than kMaxCreditLines lines are scanned.
std::string checkCredits(const SongCredits& credits) {
  if (credits.lines.size() > kMaxCreditLines) {
    return "the song has " + std::to_string(credits.lines.size()) + " credit lines, more than " +
           std::to_string(kMaxCreditLines);
  }
  if (auto p = creditProblem(credits.title, "title"); !p.empty()) return p;
  if (auto p = creditProblem(credits.author, "author"); !p.empty()) return p;
  for (std::size_t i = 0; i < credits.lines.size(); ++i) {
    if (auto p = creditProblem(credits.lines[i], "credit line " + std::to_string(i + 1)); !p.empty()) return p;
  }
  return "";
}

// Walks the patch tables as the patch decoder does, with its three cursors,
// holding every record to what the compiler writes; fills each channel's
// devices for the song's parameter events.
class PatchCheck {
 public:
  // The four cursors (device bytes, connection bytes, values, routes) start at 0 and only advance,
  // so a PatchCheck is good for one run.
  PatchCheck(const SongImage& image, const DeviceRegistry& registry) : image_(image), registry_(registry) {}

  std::string run(std::array<Placed, kPatchChannelCount>& placed) {
    // Checked before any count() lookup, which indexes patchCounts unchecked.
    if (image_.patchCounts.size() != static_cast<std::size_t>(kPatchChannelCount * kPatchCategoryCount)) {
      return "the patch counts hold " + std::to_string(image_.patchCounts.size()) + " entries, not " +
             std::to_string(kPatchChannelCount * kPatchCategoryCount);
    }
    for (std::int32_t c = 0; c < kPatchChannelCount; ++c) {
      placed[c] = {};
      const std::size_t first = record_;
      if (auto p = placeRecords(c, placed[c]); !p.empty()) return p;
      // followRecords rereads the same device records, now with every slot of the channel placed:
      // a route may name a device in any slot, even one placed later.
      record_ = first;
      if (auto p = followRecords(c, placed[c]); !p.empty()) return p;
    }
    // After the last channel, each cursor must stand at the very end of its table, so a table can
    // hold no unreferenced bytes.
    if (record_ != image_.deviceRecords.size()) {
      return "the device records hold " + std::to_string(image_.deviceRecords.size() - record_) +
             " bytes more than the patch counts name";
    }
    if (connection_ != image_.connectionRecords.size()) {
      return "the connection records hold " + std::to_string(image_.connectionRecords.size() - connection_) +
             " bytes more than the devices name";
    }
    if (route_ != image_.routeRecords.size()) {
      return "the route records hold " + std::to_string(image_.routeRecords.size() - route_) +
             " routes more than the modulators name";
    }
    if (value_ != image_.paramValues.size()) {
      return "the parameter values hold " + std::to_string(image_.paramValues.size() - value_) +
             " values more than the devices name";
    }
    return "";
  }

 private:
  static std::int32_t recordBytes(std::int32_t category) {
    // Modulator records are kModulatorRecordBytes long, all others kRecordBytes. Both walks step
    // by this.
    return category == static_cast<std::int32_t>(PatchCategory::Modulator) ? kModulatorRecordBytes : kRecordBytes;
  }
  std::int32_t count(std::int32_t c, std::int32_t category) const {
    return image_.patchCounts[static_cast<std::size_t>(c * kPatchCategoryCount + category)];
  }
  static std::string where(std::int32_t c, std::int32_t category, std::int32_t slot) {
    return "channel " + std::to_string(c) + " " + categoryWord(category) + " slot " + std::to_string(slot);
  }

  // The records' own bytes: each device known, at a level it may live at,
  // in a slot of its own.
  std::string placeRecords(std::int32_t c, Placed& placed) {
    constexpr auto kSettings = static_cast<std::int32_t>(PatchCategory::Settings);
    bool any = false;
    // A channel with all counts zero has no instrument and passes. Any non-zero count demands
    // exactly one settings record.
    for (std::int32_t j = 0; j < kPatchCategoryCount; ++j) any = any || count(c, j) != 0;
    if (any && count(c, kSettings) != 1) {
      return "channel " + std::to_string(c) + " has " + std::to_string(count(c, kSettings)) +
             " settings records; an instrument has one";
    }
    for (std::int32_t j = 0; j < kPatchCategoryCount; ++j) {
      for (std::int32_t n = 0; n < count(c, j); ++n, record_ += recordBytes(j)) {
        // No underflow: record_ advances only past records already checked to fit.
        if (image_.deviceRecords.size() - record_ < static_cast<std::size_t>(recordBytes(j))) {
          return "the device records end inside channel " + std::to_string(c) + "'s";
        }
        const std::uint8_t* r = &image_.deviceRecords[record_];
        // Slot and type are single bytes, so a slot is never negative. Only the upper bound needs
        // checking.
        const std::int32_t slot = r[kRecordSlot];
        const std::int32_t type = r[kRecordType];
        const DeviceInfo* info = nullptr;
        if (j == kSettings) {
          if (slot != 0 || type != kSettingsType) {
            return "channel " + std::to_string(c) + "'s settings record names slot " + std::to_string(slot) +
                   " and type " + std::to_string(type) + " (it must be slot 0, type 255)";
          }
          info = &channelSettings();
          // A settings record must give every setting. A device record may give fewer values than
          // its parameters, but not more.
          if (std::size_t{r[kRecordParamCount]} != info->params.size()) {
            return "channel " + std::to_string(c) + "'s settings record holds " +
                   std::to_string(r[kRecordParamCount]) + " values, not " + std::to_string(info->params.size());
          }
        } else {
          if (slot >= slotCount(j)) {
            return "channel " + std::to_string(c) + " has a " + categoryWord(j) + " device in slot " +
                   std::to_string(slot) + ", outside 0-" + std::to_string(slotCount(j) - 1);
          }
          const bool modulator = j == static_cast<std::int32_t>(PatchCategory::Modulator);
          info = registry_.findType(modulator, type);
          if (!info) {
            return where(c, j, slot) + " names " + (modulator ? "modulator" : "device") + " type " +
                   std::to_string(type) + ", which this player does not know";
          }
          // Category 0 and the modulators from kFirstVoiceModulatorSlot up live in each voice.
          // Everything else lives at channel level, and the device must allow that level.
          const bool inVoice = j == 0 || (modulator && slot >= kFirstVoiceModulatorSlot);
          if (inVoice ? !info->inVoice : !info->inChannel) {
            return where(c, j, slot) + " holds " + std::string(info->name) + ", which cannot live " +
                   (inVoice ? "in a voice" : "at channel level");
          }
          if (std::size_t{r[kRecordParamCount]} > info->params.size()) {
            return where(c, j, slot) + " gives " + std::to_string(r[kRecordParamCount]) + " values; " +
                   std::string(info->name) + " has " + std::to_string(info->params.size()) + " parameters";
          }
        }
        // A slot taken twice in one category is refused, so each placed slot names exactly one
        // record.
        if (placed[j][slot]) return where(c, j, slot) + " holds two devices";
        placed[j][slot] = info;
      }
    }
    return "";
  }

  // The connections, values and routes each record names, in the order the
  // patch decoder reads them.
  std::string followRecords(std::int32_t c, const Placed& placed) {
    constexpr auto kModulator = static_cast<std::int32_t>(PatchCategory::Modulator);
    std::size_t commands = 0;  // what building the instrument pushes onto its channel's queue
    for (std::int32_t j = 0; j < kPatchCategoryCount; ++j) {
      for (std::int32_t n = 0; n < count(c, j); ++n, record_ += recordBytes(j)) {
        const std::uint8_t* r = &image_.deviceRecords[record_];
        const std::int32_t slot = r[kRecordSlot];
        // Never null: placeRecords accepted these same records and filled this slot.
        const DeviceInfo& info = *placed[j][slot];
        const std::string at = where(c, j, slot);
        const std::int32_t connections = r[kRecordConnectionCount];
        // The connection count is a byte, so this product cannot overflow. connection_ never
        // passes the table's size.
        if (image_.connectionRecords.size() - connection_ < std::size_t{kConnectionBytes} * connections) {
          return "the connection records end inside " + at + "'s";
        }
        for (std::int32_t k = 0; k < connections; ++k) {
          const std::uint8_t* e = &image_.connectionRecords[connection_ + std::size_t{kConnectionBytes} * k];
          const std::int32_t input = e[kConnectionInput];
          const std::int32_t from = e[kConnectionSourceSlot];
          const std::int32_t output = e[kConnectionSourceOutput];
          if (input >= info.inputs) {
            return at + " connects input " + std::to_string(input) + "; " + std::string(info.name) + " has " +
                   std::to_string(info.inputs);
          }
          // Compares only against this record's earlier connections, so each input is fed at most
          // once per device.
          for (std::int32_t earlier = 0; earlier < k; ++earlier) {
            if (image_.connectionRecords[connection_ + std::size_t{kConnectionBytes} * earlier + kConnectionInput] ==
                input) {
              return at + " connects input " + std::to_string(input) + " twice";
            }
          }
          if (e[kConnectionCategory] != j) return at + "'s connection names another level";
          const DeviceInfo* source = placedAt(placed, j, from);
          if (!source) return at + " reads slot " + std::to_string(from) + ", which holds no device";
          if (output >= source->outputs) {
            return at + " reads output " + std::to_string(output) + " of slot " + std::to_string(from) + "; " +
                   std::string(source->name) + " has " + std::to_string(source->outputs);
          }
          // Outside the modulators, a device reads only from lower slots, so sources come before
          // readers in slot order. Modulators may read any slot of their own category, except that
          // a channel-level one may not read a voice-level one.
          if (j != kModulator && from >= slot) return at + " reads slot " + std::to_string(from) + ", which is not below it";
          if (j == kModulator && slot < kFirstVoiceModulatorSlot && from >= kFirstVoiceModulatorSlot) {
            return at + " is a channel-level modulator reading a voice-level one";
          }
        }
        connection_ += std::size_t{kConnectionBytes} * connections;

        const std::int32_t values = r[kRecordParamCount];
        if (image_.paramValues.size() - value_ < static_cast<std::size_t>(values)) {
          return "the parameter values end inside " + at + "'s";
        }
        for (std::int32_t p = 0; p < values; ++p) {
          // `info.params[p]` is in range: placeRecords held the value count to the device's
          // parameter count.
          if (!std::isfinite(image_.paramValues[value_ + p])) {
            return at + "'s " + std::string(info.params[p].name) + " is not a finite number";
          }
        }
        value_ += values;

        // Only modulator records carry a route count. Other categories take none from the route
        // table.
        const std::int32_t routes = j == kModulator ? r[kRecordRouteCount] : 0;
        if (image_.routeRecords.size() - route_ < static_cast<std::size_t>(routes)) {
          return "the route records end inside " + at + "'s";
        }
        for (std::int32_t k = 0; k < routes; ++k) {
          if (auto p = routeProblem(image_.routeRecords[route_ + k], slot, placed); !p.empty()) return at + p;
        }
        route_ += routes;

        // One command per non-settings device, plus one per connection, value and route. Example:
        // two devices with 3 connections, 5 values and no routes each need 2 + 16 = 18 commands.
        // The instrument must fit in one channel's queue.
        if (j != static_cast<std::int32_t>(PatchCategory::Settings)) commands += 1;
        commands += static_cast<std::size_t>(connections + values + routes);
      }
    }
    if (commands > static_cast<std::size_t>(CommandQueue::kCapacity)) {
      return "channel " + std::to_string(c) + "'s instrument needs " + std::to_string(commands) +
             " commands, more than a channel's queue holds (" + std::to_string(CommandQueue::kCapacity) + ")";
    }
    return "";
  }

  // A route of the modulator in `slot`: to a modulation input of a voice or
  // channel device of the same instrument, by a finite amount.
  static std::string routeProblem(const RouteRecord& route, std::int32_t slot, const Placed& placed) {
    // Returns a fragment that starts with "'s" or a space, which the caller appends to the
    // device's place.
    if (!std::isfinite(route.amount)) return "'s route amount is not a finite number";
    // Targets are limited to the first two scopes of the ParamAddress encoding. Anything else is
    // refused before decoding.
    if (route.target < 0 || route.target >= 2 * ParamAddress::kScopeUnit) {
      return " routes to " + std::to_string(route.target) + ", which is not a voice or channel device's input";
    }
    const ParamAddress target = ParamAddress::decode(route.target);
    const DeviceInfo* device = placedAt(placed, target.scope, target.slot);
    if (!device) {
      return " routes to " + std::string(categoryWord(target.scope)) + " slot " + std::to_string(target.slot) +
             ", which holds no device";
    }
    if (target.scope == kChannelAudioScope && slot >= kFirstVoiceModulatorSlot) {
      return " is a voice-level modulator routed to a channel device";
    }
    // Modulation inputs count from 1 to the device's groupCount().
    if (target.sub < 1 || target.sub > device->groupCount()) {
      return " routes to modulation input " + std::to_string(target.sub) + " of " + std::string(device->name) +
             ", which has " + std::to_string(device->groupCount());
    }
    return "";
  }

  const SongImage& image_;
  const DeviceRegistry& registry_;
  std::size_t record_ = 0;
  std::size_t connection_ = 0;
  std::size_t value_ = 0;
  std::size_t route_ = 0;
};

// The parameter an event's address names in one instrument, or a reason.
std::string paramEventProblem(std::uint32_t address, const Placed& placed) {
  const auto a = static_cast<std::int32_t>(address);
  // Form first: under four scope units, on a kParameterUnit boundary, and not on a kSlotUnit
  // boundary. Then a device must sit at the decoded scope and slot, and the parameter index must
  // not exceed its parameter count.
  if (a >= 4 * ParamAddress::kScopeUnit || a % ParamAddress::kParameterUnit != 0 || a % ParamAddress::kSlotUnit == 0) {
    return "sets address " + std::to_string(address) + ", which is not a parameter address";
  }
  const ParamAddress decoded = ParamAddress::decode(a);
  const DeviceInfo* device = placedAt(placed, decoded.scope, decoded.slot);
  if (!device) return "sets address " + std::to_string(address) + ", where the instrument has no device";
  if (decoded.parameterIndex() > static_cast<std::int32_t>(device->params.size())) {
    return "sets parameter " + std::to_string(decoded.parameterIndex()) + " of " + std::string(device->name) +
           ", which has " + std::to_string(device->params.size());
  }
  return "";
}

// Pattern `k`'s entries, which start at `start`; their parameter events are
// held to the instrument `placed` unless it is null.
std::string patternProblem(const SongImage& image, std::int32_t k, std::size_t start, const Placed* placed) {
  const std::string at = "pattern " + std::to_string(k);
  // checkSongPart has matched the sizes' sum to the event count, so [start, end) lies within the
  // event arrays.
  const std::size_t end = start + static_cast<std::size_t>(image.patternSizes[k]);
  std::int32_t row = 0;
  for (std::size_t i = start; i < end; ++i) {
    // Event times are row deltas added up. Example: times 0, 2, 3 land on rows 0, 2 and 5, so with
    // 4 rows per pattern the third is refused.
    row += image.eventTimes[i];
    if (row >= image.rowsPerPattern) {
      return at + " has an event at row " + std::to_string(row) + ", past its " + std::to_string(image.rowsPerPattern) +
             " rows";
    }
    const std::uint32_t w = image.eventWords[i];
    // A parameter event takes two entries: the address word with kParameterEventBit set, then an
    // entry at the same row whose word holds the value's float bits.
    if (w & kParameterEventBit) {
      if (i + 1 == end) return at + " ends with a parameter event without its value";
      if (image.eventTimes[i + 1] != 0) return at + " has a parameter value entry a row after its event";
      if (!std::isfinite(std::bit_cast<float>(image.eventWords[i + 1]))) {
        return at + " sets a parameter to a value that is not a finite number";
      }
      if (placed) {
        if (auto p = paramEventProblem(w & ~kParameterEventBit, *placed); !p.empty()) return at + " " + p;
      }
      // Skips the value entry, so it is never read as an event of its own.
      ++i;
      continue;
    }
    // Other events pack a status byte in bits 16-23, a note in bits 8-15 and a velocity in bits
    // 0-7. Only note-on and note-off are held to 0-127.
    const std::uint32_t status = (w >> 16) & 0xFF;
    if ((status == kNoteOnStatus || status == kNoteOffStatus) && (((w >> 8) & 0xFF) > 127 || (w & 0xFF) > 127)) {
      return at + " plays note " + std::to_string((w >> 8) & 0xFF) + " at velocity " + std::to_string(w & 0xFF) +
             "; both must be 0-127";
    }
  }
  return "";
}

std::string checkSongPart(const SongImage& image, const std::array<Placed, kPatchChannelCount>& placed) {
  if (image.orderPositions < 1 || image.orderPositions > kMaxOrderPositions) {
    return "the song has " + std::to_string(image.orderPositions) + " order positions, not 1-" +
           std::to_string(kMaxOrderPositions);
  }
  // Order lists are track-major, kTrackCount × orderPositions, as the index further on assumes.
  if (image.orders.size() != static_cast<std::size_t>(kTrackCount * image.orderPositions)) {
    return "the order lists hold " + std::to_string(image.orders.size()) + " entries, not " +
           std::to_string(kTrackCount) + " x " + std::to_string(image.orderPositions);
  }
  if (!std::isfinite(image.songTempo) || !(image.songTempo > 0.0f)) return "the song's tempo is not a positive number";
  if (image.rowsPerPattern < 1 || image.rowsPerPattern > 256) {
    return "the song has " + std::to_string(image.rowsPerPattern) + " rows per pattern, not 1-256";
  }
  const std::size_t patterns = image.patternSizes.size();
  if (patterns < 1 || patterns > 256) return "the song has " + std::to_string(patterns) + " patterns, not 1-256";
  // Pattern 0 is the empty one. An order entry of 0 plays it, and the ownership loop skips it.
  if (image.patternSizes[0] != 0) return "pattern 0, the shared empty one, holds events";
  if (image.eventTimes.size() != image.eventWords.size()) {
    return "the song has " + std::to_string(image.eventTimes.size()) + " event times for " +
           std::to_string(image.eventWords.size()) + " event words";
  }
  // A 64-bit sum: up to 256 non-negative 32-bit sizes cannot overflow it. Example: sizes 0, 4, 6
  // add to 10 and need exactly 10 event words.
  std::int64_t entries = 0;
  for (std::size_t k = 0; k < patterns; ++k) {
    if (image.patternSizes[k] < 0) return "pattern " + std::to_string(k) + " has a negative size";
    entries += image.patternSizes[k];
  }
  if (entries != static_cast<std::int64_t>(image.eventWords.size())) {
    return "the patterns' sizes add up to " + std::to_string(entries) + " entries; the song holds " +
           std::to_string(image.eventWords.size());
  }

  // A pattern belongs to the one track that plays it.
  std::vector<std::int32_t> owner(patterns, -1);
  for (std::int32_t t = 0; t < kTrackCount; ++t) {
    for (std::int32_t p = 0; p < image.orderPositions; ++p) {
      const std::size_t k = image.orders[static_cast<std::size_t>(t * image.orderPositions + p)];
      if (k == 0) continue;
      if (k >= patterns) {
        return "track " + std::to_string(t) + " plays pattern " + std::to_string(k) + ", which does not exist";
      }
      // The same track may play a pattern at several positions. A second track may not.
      if (owner[k] >= 0 && owner[k] != t) {
        return "pattern " + std::to_string(k) + " is played by tracks " + std::to_string(owner[k]) + " and " +
               std::to_string(t) + "; a pattern belongs to one track";
      }
      owner[k] = t;
    }
  }
  // Pattern k starts where pattern k - 1 ended. Pattern 0 is empty, so pattern 1 starts at 0.
  std::size_t start = 0;
  for (std::size_t k = 1; k < patterns; ++k) {
    start += static_cast<std::size_t>(image.patternSizes[k - 1]);
    const auto number = static_cast<std::int32_t>(k);
    // Parameter events are held to the placements stored at the owning track's index.
    if (owner[k] >= 0) {
      if (auto p = patternProblem(image, number, start, &placed[owner[k]]); !p.empty()) return p;
      continue;
    }
    // One that no track plays is still some track's: its parameter events
    // all name devices of one instrument.
    if (auto p = patternProblem(image, number, start, nullptr); !p.empty()) return p;
    bool fits = false;
    for (std::int32_t c = 0; c < kPatchChannelCount && !fits; ++c) {
      fits = patternProblem(image, number, start, &placed[c]).empty();
    }
    if (!fits) return "pattern " + std::to_string(k) + ", which no track plays, sets parameters no instrument has";
  }
  return "";
}

}  // namespace

// The standard reflected CRC-32 (polynomial 0xEDB88320, starting and ending with all ones), as
// used by zlib. The table is built once, on the first call.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes the body with the same field order decodeBody reads, then the trailer. The checksum and
// length cover the body alone.
std::vector<std::uint8_t> encodeSongPayload(const SongImage& image) {
  std::vector<std::uint8_t> out;
  Writer w(out);
  w.bytes(image.orders);
  w.i32(image.orderPositions);
  w.bytes(image.eventTimes);
  w.array(image.eventWords, [](Writer& o, std::uint32_t v) { o.u32(v); });
  w.array(image.patternSizes, [](Writer& o, std::int32_t v) { o.i32(v); });
  w.f32(image.songTempo);
  w.i32(image.rowsPerPattern);
  w.bytes(image.patchCounts);
  w.bytes(image.deviceRecords);
  w.bytes(image.connectionRecords);
  w.array(image.routeRecords, [](Writer& o, const RouteRecord& r) {
    o.i32(r.target);
    o.f32(r.amount);
  });
  w.array(image.paramValues, [](Writer& o, float v) { o.f32(v); });
  w.text(image.credits.title);
  w.text(image.credits.author);
  w.array(image.credits.lines, [](Writer& o, const std::string& line) { o.text(line); });

  // Taken before the magic is appended, so they describe the body alone.
  const std::uint64_t bodyBytes = out.size();
  const std::uint32_t checksum = crc32(out);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  w.u32(kSongPayloadVersion);
  w.u64(bodyBytes);
  w.u32(checksum);
  return out;
}

// Structure first, then meaning. Only a song that passes both comes back with status Song; its
// problem text is empty.
AttachedSong readSongBody(std::span<const std::uint8_t> body, const DeviceRegistry& registry) {
  AttachedSong song;
  if (auto p = decodeBody(body, song.image); !p.empty()) return damaged(std::move(p));
  if (auto p = checkSongTables(song.image, registry); !p.empty()) return damaged("the song's tables: " + p);
  song.status = PayloadStatus::Song;
  return song;
}

AttachedSong readSongPayload(std::span<const std::uint8_t> file, const DeviceRegistry& registry) {
  // A file shorter than a trailer gives readTrailer all of its bytes, so a stray magic still shows
  // as a cut-short trailer.
  const std::size_t tailBytes = std::min(file.size(), kSongPayloadTrailerBytes);
  const Trailer trailer = readTrailer(file.last(tailBytes), file.size());
  if (trailer.status != PayloadStatus::Song) {
    AttachedSong song;
    song.status = trailer.status;
    song.problem = trailer.problem;
    return song;
  }
  // No underflow: status Song means a full trailer was found and the body fits before it.
  const std::size_t bodyEnd = file.size() - kSongPayloadTrailerBytes;
  const auto bodyBytes = static_cast<std::size_t>(trailer.bodyBytes);
  return readCheckedBody(file.subspan(bodyEnd - bodyBytes, bodyBytes), trailer.checksum, registry);
}

// Reads only the trailer and then the body, never the whole program file. Closer closes the file
// on every return.
AttachedSong readAttachedSong(const std::string& programPath, const DeviceRegistry& registry) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Cleared so that cannotRead can tell an operating-system error from a read that simply ended
  // early.
  errno = 0;
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(programPath.c_str(), "rb"));
  const auto cannotRead = [&] {
    return damaged("cannot read the song payload from " + programPath + " (" +
                   (errno != 0 ? std::strerror(errno) : "it ended early") + ")");
  };
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return cannotRead();
  const long size = std::ftell(file.get());
  // ftell gives -1 on failure.
  if (size < 0) return cannotRead();
  const auto fileBytes = static_cast<std::uint64_t>(size);

  std::array<std::uint8_t, kSongPayloadTrailerBytes> tail{};
  // A file shorter than a trailer is read whole, so readTrailer sees all of it.
  const std::size_t tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, tail.size()));
  if (std::fseek(file.get(), size - static_cast<long>(tailBytes), SEEK_SET) != 0 ||
      std::fread(tail.data(), 1, tailBytes, file.get()) != tailBytes) {
    return cannotRead();
  }
  const Trailer trailer = readTrailer(std::span(tail).first(tailBytes), fileBytes);
  if (trailer.status != PayloadStatus::Song) {
    AttachedSong song;
    song.status = trailer.status;
    song.problem = trailer.problem;
    return song;
  }
  // Both within the file and the cap, which readTrailer has checked.
  const auto bodyBytes = static_cast<std::size_t>(trailer.bodyBytes);
  // The body lies immediately before the trailer at the file's end.
  const long bodyStart = size - static_cast<long>(kSongPayloadTrailerBytes) - static_cast<long>(bodyBytes);
  std::vector<std::uint8_t> body(bodyBytes);
  if (std::fseek(file.get(), bodyStart, SEEK_SET) != 0 ||
      std::fread(body.data(), 1, bodyBytes, file.get()) != bodyBytes) {
    return cannotRead();
  }
  return readCheckedBody(body, trailer.checksum, registry);
}

// The order matters: PatchCheck fills the placements that checkSongPart checks parameter events
// against. Returns the first problem found, "" when there is none.
std::string checkSongTables(const SongImage& image, const DeviceRegistry& registry) {
  if (auto p = checkCredits(image.credits); !p.empty()) return p;
  std::array<Placed, kPatchChannelCount> placed{};
  if (auto p = PatchCheck(image, registry).run(placed); !p.empty()) return p;
  return checkSongPart(image, placed);
}

}  // namespace vellamorn
