#include "tests/fuzz/song_from_bytes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/device_info.h"
#include "song/device_catalog.h"

namespace vellamorn::fuzz {

namespace {

// Reads the bytes front to back; past the end every read is 0, so any input
// makes a whole song.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A number from 0 to n - 1 (n >= 1).
  int below(int n) { return n <= 1 ? 0 : byte() % n; }
  bool chance() { return byte() & 1; }
  float rawFloat() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// A value for `param`: mostly what a songwriter might write, sometimes what a
// careless or hostile one might.
std::string valueFor(Bytes& bytes, const ParamInfo& param) {
  const double lo = param.minimum;
  const double hi = param.maximum;
  switch (bytes.below(12)) {
    case 0:
      return number(param.defaultValue);
    case 1:
      return number(lo);
    case 2:
      return number(hi);
    case 3:
      return number(lo + (hi - lo) * bytes.byte() / 255.0);
    case 4:
      return number(hi + (hi - lo + 1.0) * (1 + bytes.below(100)));
    case 5:
      return number(lo - (hi - lo + 1.0) * (1 + bytes.below(100)));
    case 6: {
      static constexpr double kFar[] = {0.0, -0.0, 1e-30, -1e-30, 1e30, -1e30, 3e38, -3e38, 1e6, -1e6, 0.5, -1};
      return number(kFar[bytes.below(static_cast<int>(std::size(kFar)))]);
    }
    case 7:
      if (!param.values.empty()) return std::string(param.values[bytes.below(int(param.values.size()))].name);
      [[fallthrough]];
    case 8: {
      const float raw = bytes.rawFloat();
      return std::isfinite(raw) ? number(raw) : number(param.defaultValue);
    }
    default:
      return number(lo + (hi - lo) * bytes.byte() / 255.0);
  }
}

struct Placed {
  const DeviceInfo* info;
  int slot;
};

// A value for `param` within its declared range: either end or between.
// Between, an even byte steps evenly through the range and an odd one by
// the cube of the step, crowding toward the low end: the reverb rings up
// worst with the shallowest wanders (a modDepth of 1e-4) in its smallest
// rooms, nearer the end than an even step (1/255 of the range) comes.
std::string valueWithin(Bytes& bytes, const ParamInfo& param) {
  const double lo = param.minimum;
  const double hi = param.maximum;
  switch (bytes.below(3)) {
    case 0:
      return number(lo);
    case 1:
      return number(hi);
    default: {
      const int step = bytes.byte();
      const double t = step / 255.0;
      return number(lo + (hi - lo) * ((step & 1) != 0 ? t * t * t : t));
    }
  }
}

void addParams(Bytes& bytes, std::string& out, const DeviceInfo& info) {
  const int count = bytes.below(int(info.params.size()) + 1);
  // As many values as parameters: every parameter once, each at an end of
  // its declared range or within it. These are the corners where settings
  // together take a device somewhere no single one does (a small room, a
  // slow decay and a fast, deep wander of the reverb's read points), all
  // without a warning.
  if (count > 1 && count == int(info.params.size())) {
    for (const ParamInfo& param : info.params) {
      out += "    " + std::string(param.name) + " " + valueWithin(bytes, param) + "\n";
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const ParamInfo& param = info.params[bytes.below(int(info.params.size()))];
    out += "    " + std::string(param.name) + " " + valueFor(bytes, param) + "\n";
  }
}

// Inputs from devices of the same level in lower slots.
void addInputs(Bytes& bytes, std::string& out, const DeviceInfo& info, const std::vector<Placed>& below) {
  if (below.empty()) return;
  for (int input = 0; input < info.inputs; ++input) {
    if (input > 0 && !bytes.chance()) continue;
    const Placed& source = below[bytes.below(int(below.size()))];
    out += "    in " + std::to_string(input) + " <- " + std::to_string(source.slot) + "." +
           std::to_string(bytes.below(source.info->outputs > 0 ? source.info->outputs : 1)) + "\n";
  }
}

std::vector<const DeviceInfo*> audioTypes(bool voice) {
  std::vector<const DeviceInfo*> types;
  for (const DeviceInfo& d : deviceCatalog()) {
    if (!d.modulator && (voice ? d.inVoice : d.inChannel)) types.push_back(&d);
  }
  return types;
}

}  // namespace

std::string songFromBytes(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  static const float kTempos[] = {427.0f, 120.0f, 60.0f, 1.0f, 999.0f, 0.5f, 2000.0f, 33.3f};
  const int rows = 1 + bytes.below(16);
  const int positions = 1 + bytes.below(4);
  std::string out = "tempo " + number(kTempos[bytes.below(int(std::size(kTempos)))]) + "\nrows " +
                    std::to_string(rows) + "\npositions " + std::to_string(positions) + "\n";

  out += "instrument 0 fuzz\n";
  const DeviceInfo& settings = channelSettings();
  out += "  settings";
  for (const ParamInfo& param : settings.params) {
    if (bytes.chance()) out.append(" ").append(param.name).append(" ").append(valueFor(bytes, param));
  }
  out += "\n";

  // Voice devices in rising slots, then the voice's output mixer.
  static const std::vector<const DeviceInfo*> voiceTypes = audioTypes(true);
  static const std::vector<const DeviceInfo*> channelTypes = audioTypes(false);
  const DeviceInfo* mixer = findDevice("mixer");
  std::vector<Placed> voice;
  int slot = 0;
  for (int n = 1 + bytes.below(4); n > 0 && slot < 32; --n) {
    const DeviceInfo* info = voiceTypes[bytes.below(int(voiceTypes.size()))];
    out += "  voice " + std::to_string(slot) + " " + std::string(info->name) + "\n";
    addInputs(bytes, out, *info, voice);
    addParams(bytes, out, *info);
    voice.push_back({info, slot});
    slot += 1 + bytes.below(8);
  }
  out += "  voice 32 mixer\n";
  addInputs(bytes, out, *mixer, voice);
  voice.push_back({mixer, 32});

  // The channel: the voices' sum in slot 0, a few effects, the output in 29.
  std::vector<Placed> channel = {{findDevice("voicebus"), 0}};
  out += "  channel 0 voicebus\n";
  slot = 1 + bytes.below(4);
  for (int n = bytes.below(3); n > 0 && slot < 29; --n) {
    const DeviceInfo* info = channelTypes[bytes.below(int(channelTypes.size()))];
    if (info->name == "voicebus") continue;
    out += "  channel " + std::to_string(slot) + " " + std::string(info->name) + "\n";
    addInputs(bytes, out, *info, channel);
    addParams(bytes, out, *info);
    channel.push_back({info, slot});
    slot += 1 + bytes.below(8);
  }
  out += "  channel 29 gain\n";
  addInputs(bytes, out, *findDevice("gain"), channel);

  // Modulators: voice ones route to voice devices, a channel one to either.
  std::vector<const DeviceInfo*> modulators;
  for (const DeviceInfo& d : deviceCatalog()) {
    if (d.modulator) modulators.push_back(&d);
  }
  for (int n = bytes.below(4); n > 0; --n) {
    const DeviceInfo* info = modulators[bytes.below(int(modulators.size()))];
    const bool inVoice = info->inVoice && (!info->inChannel || bytes.chance());
    const int modSlot = inVoice ? 16 + bytes.below(16) : bytes.below(16);
    out += "  mod " + std::to_string(modSlot) + " " + std::string(info->name) + "\n";
    addParams(bytes, out, *info);
    for (int routes = 1 + bytes.below(2); routes > 0; --routes) {
      const bool toVoice = inVoice || bytes.chance();
      const std::vector<Placed>& targets = toVoice ? voice : channel;
      const Placed& target = targets[bytes.below(int(targets.size()))];
      if (target.info->groupCount() == 0) continue;
      const int group = 1 + bytes.below(target.info->groupCount());
      ParamInfo amount{"amount", {}, {}, -48.0f, 48.0f, 0.0f};
      out += "    route " + std::string(toVoice ? "voice " : "channel ") + std::to_string(target.slot) + " " +
             std::to_string(group) + " " + valueFor(bytes, amount) + "\n";
    }
  }

  // One track: pattern 1 at every position, events in row order.
  out += "track 0\n  order 1*" + std::to_string(positions) + "\n  pattern 1\n";
  int row = 0;
  for (int n = bytes.below(12); n > 0 && row < rows; --n) {
    const int note = bytes.below(128);
    switch (bytes.below(5)) {
      case 0:
      case 1:
        out += "    " + std::to_string(row) + " " + std::to_string(note) + " " + std::to_string(bytes.below(128)) +
               "\n";
        break;
      case 2:
        out += "    " + std::to_string(row) + " off " + std::to_string(note) + "\n";
        break;
      case 3: {
        const Placed& target = voice[bytes.below(int(voice.size()))];
        if (target.info->params.empty()) break;
        const ParamInfo& param = target.info->params[bytes.below(int(target.info->params.size()))];
        out += "    " + std::to_string(row) + " set voice " + std::to_string(target.slot) + " " +
               std::string(param.name) + " " + valueFor(bytes, param) + "\n";
        break;
      }
      default: {
        const ParamInfo& param = settings.params[bytes.below(int(settings.params.size()))];
        out += "    " + std::to_string(row) + " set settings " + std::string(param.name) + " " +
               valueFor(bytes, param) + "\n";
        break;
      }
    }
    row += bytes.below(3);
  }
  return out;
}

}  // namespace vellamorn::fuzz
