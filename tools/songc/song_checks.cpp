#include "tools/songc/song_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/audio_format.h"
#include "core/numeric.h"
#include "engine/note_stack.h"
#include "song/sequencer.h"
#include "song/device_catalog.h"
#include "tools/songc/song_syntax.h"

namespace vellamorn {

namespace {

constexpr std::int32_t kVoice = static_cast<std::int32_t>(PatchCategory::Voice);
constexpr std::int32_t kChannel = static_cast<std::int32_t>(PatchCategory::Channel);
constexpr std::int32_t kModulator = static_cast<std::int32_t>(PatchCategory::Modulator);
constexpr std::int32_t kSettings = static_cast<std::int32_t>(PatchCategory::Settings);
constexpr std::int32_t kVoiceOutputSlot = kVoiceSlotCount - 1;      // 32
constexpr std::int32_t kChannelOutputSlot = kChannelSlotCount - 1;  // 29
constexpr std::int32_t kVoiceBusSlot = 0;
constexpr std::int32_t kNoteCount = 128;
// The amplitude envelope's sustain at or below which a held note has ended
// (AmpEnvelope::endOfSoundLevel).
constexpr float kEndOfSoundDb = -72.0f;

// Decay rates in dB per second of a feedback loop. At 0 or above the loop
// never fades (the reverb divides by the rate plus 0.01, so from -0.01 up its
// loop gain is 1 or more), the channel never falls silent and the song never
// ends; the declared maximum, -1, still fades a loop by 86 dB, the channel's
// silence, within a minute and a half.
struct FeedbackDecay {
  std::string_view device;
  std::string_view param;
  std::string_view what;  // the sound that keeps going
};
constexpr FeedbackDecay kFeedbackDecays[] = {
    {"delay", "decayRate", "the echoes"},
    {"reverb", "lowDecay", "the reverberation's lows"},
    {"reverb", "highDecay", "the reverberation's highs"},
};
constexpr float kHoldingDecay = -0.01f;  // dB/s; from here up the loop gain is 1 or more

// A reverb whose read points wander (modRate and modDepth both above 0)
// opens its lines' low-pass by up to 1.7 times, and where a pass through the
// shortest line takes too little from the highs that gain outgrows the
// decay: the reverb rings up to full scale and the channel is silenced. A
// deep wander also stretches what it reads, which can ring up the lows. What
// a pass takes away is the line's length, size / 330 s, times the decay's
// rate, so size times the rate (m dB/s) tells where.
//
// Measured with a noise burst through each setting for 12-20 s, over both
// rooms, matrices 0, 3, 7, 8, 10, 12, 14, 16 and 17, sizes 1-700 m, decays
// -120 to -1 dB/s, modRate 0.05-5 Hz and modDepth 0.0001-0.5. The highs rang
// up, with the lines mixed (matrices 0-15), up to size x -highDecay 500 in
// rooms of 6-8 m but no more than 300 from 16 m; with the lines apart (16
// and 17), where the shortest line keeps its own energy, up to 560 in an 8 m
// room and 240 in a 16 m one. The shallowest wanders (a read point moving
// less than a sample, at 5 Hz) were the worst. The lows rang up only under
// a deep wander (modDepth 0.5) at 5 Hz, up to size x -lowDecay 200. The
// limits below keep a margin over all of them; between 8 and 16 m the high
// limit goes from the small rooms' to the large ones' in a straight line.
constexpr float kSmallRoom = 8.0f;   // m
constexpr float kLargeRoom = 16.0f;  // m
constexpr float kMixedHighLimit[2] = {700.0f, 400.0f};  // m dB/s, small and large rooms, matrices 0-15
constexpr float kApartHighLimit[2] = {900.0f, 500.0f};  // m dB/s, small and large rooms, matrices 16 and 17
constexpr float kDeepWander = 0.1f;   // modDepth from which the lows can ring up
constexpr float kLowLimit = 400.0f;   // m dB/s
constexpr float kFastestDecay = -120.0f;  // dB/s, the decays' declared minimum
constexpr std::int32_t kFirstApartMatrix = 16;

// The reverb's settings the ring-up check reads.
struct ReverbSetting {
  float size = 0.0f;
  float lowDecay = 0.0f;
  float highDecay = 0.0f;
  float modRate = 0.0f;
  float modDepth = 0.0f;
  bool apart = false;  // matrix 16 or 17
};

// The least size x -highDecay that keeps a room of `size` m from ringing up.
float highLimit(float size, bool apart) {
  const float (&limit)[2] = apart ? kApartHighLimit : kMixedHighLimit;
  if (!(size > kSmallRoom)) return limit[0];
  if (size >= kLargeRoom) return limit[1];
  return limit[0] + (limit[1] - limit[0]) * (size - kSmallRoom) / (kLargeRoom - kSmallRoom);
}

// "a 12 m room", "an 8 m room", "an 11 m room".
std::string room(float size) {
  const std::string number = formatFloat(size);
  const std::string whole = number.substr(0, number.find('.'));
  const bool vowel = number.front() == '8' || whole == "11" || whole == "18";
  return (vowel ? "an " : "a ") + number + " m room";
}

// What is wrong with a reverb that can ring up, or nothing.
std::optional<std::string> reverbRingUp(const ReverbSetting& s) {
  if (!(s.modRate > 0.0f && s.modDepth > 0.0f)) return std::nullopt;
  const bool deep = s.modDepth >= kDeepWander;
  const float limit = highLimit(s.size, s.apart);
  const bool highs = !(s.size * -s.highDecay >= limit);
  const bool lows = deep && !(s.size * -s.lowDecay >= kLowLimit);
  if (!highs && !lows) return std::nullopt;
  std::string text = "modDepth " + formatFloat(s.modDepth) + " at modRate " + formatFloat(s.modRate) + " Hz in " +
                     room(s.size) + " with ";
  if (highs) text += "highDecay " + formatFloat(s.highDecay) + " dB/s";
  if (highs && lows) text += " and ";
  if (lows) text += "lowDecay " + formatFloat(s.lowDecay) + " dB/s";
  text += " can ring up instead of dying away (the channel is then silenced); with wandering read points";
  if (s.apart) text += " and its lines apart (matrix 16 or 17)";
  const float slowestHigh = -std::ceil(limit / s.size);
  if (!(s.size > 0.0f) || slowestHigh < kFastestDecay) {
    // The smallest room that a decay in range keeps quiet: below kSmallRoom
    // the limit is constant.
    const float smallest = std::ceil(highLimit(0.0f, s.apart) / -kFastestDecay);
    return text + " " + room(s.size) + " rings up at any decay: make it " + formatFloat(smallest) +
           " m or larger, or set modDepth 0";
  }
  text += " " + room(s.size) + " needs highDecay " + formatFloat(slowestHigh) + " dB/s or faster";
  if (deep) {
    const float slowestLow = std::max(-std::ceil(kLowLimit / s.size), kFastestDecay);
    text += " and, with modDepth " + formatFloat(kDeepWander) + " or more, lowDecay " + formatFloat(slowestLow) +
            " dB/s or faster";
  }
  return text + ", or set modDepth 0";
}

struct Warning {
  int line;
  std::string what;
};

const char* levelWord(std::int32_t category) {
  switch (category) {
    case kVoice: return "voice";
    case kChannel: return "channel";
    case kModulator: return "mod";
    default: return "settings";
  }
}

std::string deviceName(const CheckedDevice& device) {
  if (device.category == kSettings) return "settings";
  return std::string(levelWord(device.category)) + " " + std::to_string(device.slot) + " " +
         std::string(device.info->name);
}

std::string withUnit(float value, std::string_view unit) {
  std::string text = formatFloat(value);
  if (!unit.empty()) text.append(" ").append(unit);
  return text;
}

// A value outside the parameter's declared range, or nothing. `where` names
// the device (or the event) for the line. `reach` is how far the routes to
// the parameter's modulation input can move it either way: the device adds
// their sum before it limits the value, so a base value out of range can be
// meant to be brought back by modulation.
std::optional<std::string> rangeProblem(const DeviceInfo& info, std::int32_t index, float value, float reach,
                                        const std::string& where) {
  const ParamInfo& param = info.params[index - 1];
  // A parameter without a range (a spare) takes anything.
  if (param.minimum == param.maximum) return std::nullopt;
  if (value >= param.minimum - reach && value <= param.maximum + reach) return std::nullopt;
  const std::string range = formatFloat(param.minimum) + " to " + withUnit(param.maximum, param.unit);
  const std::string given = where + ": " + std::string(param.name) + " " + withUnit(value, param.unit);
  const std::string modulated =
      reach > 0.0f ? ", even with the " + withUnit(reach, param.unit) + " its modulation adds either way" : "";
  for (const FeedbackDecay& decay : kFeedbackDecays) {
    if (decay.device != info.name || decay.param != param.name || value < param.maximum) continue;
    const std::string what(decay.what);
    const std::string effect = value > 0.0f              ? "grows " + what + " forever: the channel never falls silent"
                               : value >= kHoldingDecay ? "never lets " + what + " fade: the channel never falls silent"
                                                        : "keeps " + what + " going for minutes";
    return given + " " + effect + "; its range is " + range + modulated;
  }
  return given + " is outside its range, " + range + modulated;
}

class Checker {
 public:
  explicit Checker(const CheckedSong& song) : song_(song) {}

  std::vector<Warning> run() {
    tempo();
    for (std::size_t c = 0; c < song_.instruments.size(); ++c) {
      const CheckedInstrument& instrument = song_.instruments[c];
      if (!instrument.defined) continue;
      frame(static_cast<std::int32_t>(c), instrument);
      for (const CheckedDevice& device : instrument.devices) {
        outputs(instrument, device);
        inputs(device);
        values(instrument, device);
        routeReach(instrument, device);
      }
      values(instrument, instrument.settings);
    }
    for (const CheckedParamEvent& event : song_.events) eventValue(event);
    for (std::size_t c = 0; c < song_.instruments.size(); ++c) {
      const CheckedInstrument& instrument = song_.instruments[c];
      if (!instrument.defined) continue;
      for (const CheckedDevice& device : instrument.devices) {
        inertDefaults(static_cast<std::int32_t>(c), instrument, device);
        ringUp(static_cast<std::int32_t>(c), instrument, device);
      }
    }
    for (std::size_t t = 0; t < song_.orders.size(); ++t) notes(static_cast<std::int32_t>(t));
    return std::move(warnings_);
  }

 private:
  void warn(int line, std::string what) { warnings_.push_back({line, std::move(what)}); }

  // The sequencer begins at most one row per block (song/sequencer.h): a
  // row shorter than a block still lasts one, and the whole song slows to
  // the tempo of a row a block.
  void tempo() {
    if (!(samplesPerRowAt(song_.tempo) < static_cast<float>(kBlockFrames))) return;
    const double fastest = double(kSampleRateHz) * 60.0 / (4.0 * kBlockFrames);
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", fastest);
    warn(song_.tempoLine, "tempo " + formatFloat(song_.tempo) + " is faster than the sequencer plays: it begins at "
                          "most one row per block of " + std::to_string(kBlockFrames) +
                          " frames, so the song plays at tempo " + text + " (write at most " + text + ")");
  }

  static const CheckedDevice* find(const CheckedInstrument& instrument, std::int32_t category, std::int32_t slot) {
    if (category == kSettings) return &instrument.settings;
    for (const CheckedDevice& d : instrument.devices) {
      if (d.category == category && d.slot == slot) return &d;
    }
    return nullptr;
  }

  // The three places that make an instrument heard: its voices' output, the
  // bus that sums them into the channel and the channel's output.
  void frame(std::int32_t channel, const CheckedInstrument& instrument) {
    if (instrument.devices.empty()) return;
    const std::string name = "instrument " + std::to_string(channel);
    if (!find(instrument, kVoice, kVoiceOutputSlot)) {
      warn(instrument.line, name + " has no voice output (a device in voice slot 32, usually a mixer): "
                                   "its voices reach nothing, so the channel is silent");
    }
    const CheckedDevice* bus = find(instrument, kChannel, kVoiceBusSlot);
    if (!bus || bus->info->name != "voicebus") {
      warn(instrument.line, name + " has no voicebus in channel slot 0: the voices' sum reaches nothing, "
                                   "so the channel is silent");
    }
    if (!find(instrument, kChannel, kChannelOutputSlot)) {
      warn(instrument.line, name + " has no channel output (a device in channel slot 29, usually a gain): "
                                   "the channel is silent");
    }
  }

  // Whether any device at `category` reads the device in `slot` there.
  static bool isRead(const CheckedInstrument& instrument, std::int32_t category, std::int32_t slot) {
    for (const CheckedDevice& d : instrument.devices) {
      if (d.category != category) continue;
      for (const CheckedInput& input : d.inputs) {
        if (input.sourceSlot == slot) return true;
      }
    }
    return false;
  }

  void outputs(const CheckedInstrument& instrument, const CheckedDevice& device) {
    if (device.category == kModulator) {
      // A modulator acts through its routes or through another modulator
      // reading it (a voice modulator may read a channel one).
      if (device.routes.empty() && !isRead(instrument, kModulator, device.slot)) {
        warn(device.line, deviceName(device) + " drives nothing: it has no route and no modulator reads it");
      }
      return;
    }
    const bool voice = device.category == kVoice;
    const std::int32_t outputSlot = voice ? kVoiceOutputSlot : kChannelOutputSlot;
    if (device.slot == outputSlot || isRead(instrument, device.category, device.slot)) return;
    warn(device.line, deviceName(device) + "'s output goes nowhere: no later " + levelWord(device.category) +
                          " device reads it, and only slot " + std::to_string(outputSlot) + " is the " +
                          (voice ? "voice's" : "channel's") + " output");
  }

  void inputs(const CheckedDevice& device) {
    // A modulator's inputs are optional modulation of its own; an audio
    // device with inputs and none connected hears silence.
    if (device.category == kModulator || device.info->inputs == 0 || !device.inputs.empty()) return;
    const std::int32_t count = device.info->inputs;
    warn(device.line, deviceName(device) + (count == 1 ? " has an input" : " has " + std::to_string(count) + " inputs") +
                          " and none is connected, so it hears silence (add 'in 0 <- <slot>.<output>')");
  }

  // How far the instrument's routes can move parameter `index` of `device`:
  // the sum of their amounts on the modulation input named like it (every
  // modulator's output stays within -1 to 1).
  static float reach(const CheckedInstrument& instrument, const CheckedDevice& device, std::int32_t index) {
    if (device.category == kSettings) return 0.0f;
    const std::int32_t group = device.info->groupNumber(device.info->params[index - 1].name);
    if (group == 0) return 0.0f;
    float sum = 0.0f;
    for (const CheckedDevice& modulator : instrument.devices) {
      for (const CheckedRoute& route : modulator.routes) {
        if (route.category == device.category && route.slot == device.slot && route.group == group) {
          sum += std::fabs(route.amount);
        }
      }
    }
    return sum;
  }

  void values(const CheckedInstrument& instrument, const CheckedDevice& device) {
    for (std::size_t i = 0; i < device.values.size(); ++i) {
      if (device.valueLines[i] == 0) continue;
      const auto index = static_cast<std::int32_t>(i + 1);
      if (auto problem = rangeProblem(*device.info, index, device.values[i], reach(instrument, device, index),
                                      deviceName(device))) {
        warn(device.valueLines[i], *problem);
      }
    }
  }

  // Routes whose amounts add up to more than a parameter's whole range
  // (a 1e21 dB gain route, or sixteen routes of 84 dB to one level) can
  // drive it where its device no longer computes anything meaningful: a
  // gain of infinity, which the engine silences. Warned once per
  // parameter, on the route that goes past the range.
  void routeReach(const CheckedInstrument& instrument, const CheckedDevice& device) {
    if (device.category == kSettings) return;
    for (std::size_t i = 0; i < device.info->params.size(); ++i) {
      const ParamInfo& param = device.info->params[i];
      if (param.minimum == param.maximum) continue;
      const std::int32_t group = device.info->groupNumber(param.name);
      if (group == 0) continue;
      const float span = param.maximum - param.minimum;
      float sum = 0.0f;
      int line = 0;
      for (const CheckedDevice& modulator : instrument.devices) {
        for (const CheckedRoute& route : modulator.routes) {
          if (route.category != device.category || route.slot != device.slot || route.group != group) continue;
          sum += std::fabs(route.amount);
          if (line == 0 && !(sum <= span)) line = route.line;
        }
      }
      if (line == 0) continue;
      warn(line, deviceName(device) + ": its routes move " + std::string(param.name) + " by up to " +
                     withUnit(sum, param.unit) + ", more than its whole range, " + formatFloat(param.minimum) +
                     " to " + withUnit(param.maximum, param.unit));
    }
  }

  void eventValue(const CheckedParamEvent& event) {
    if (event.channel < 0 || static_cast<std::size_t>(event.channel) >= song_.instruments.size()) return;
    const CheckedInstrument& instrument = song_.instruments[event.channel];
    const CheckedDevice* device = find(instrument, event.category, event.slot);
    if (!device || event.index < 1 || static_cast<std::size_t>(event.index) > device->info->params.size()) return;
    if (auto problem = rangeProblem(*device->info, event.index, event.value, reach(instrument, *device, event.index),
                                    "set " + deviceName(*device))) {
      warn(event.line, *problem);
    }
  }

  // Whether the source sets parameter `param` of `device` on channel
  // `channel`: on the device's line, by a `set` event, through a route to
  // the modulation input of the same name, or (for a parameter that holds
  // no value until given) by the 0 the record carries when a later one is
  // given.
  bool isSet(std::int32_t channel, const CheckedInstrument& instrument, const CheckedDevice& device,
             std::string_view param) const {
    const std::int32_t index = device.info->paramIndex(param);
    if (index == 0) return false;
    const auto at = static_cast<std::size_t>(index - 1);
    if (at < device.valueLines.size() && device.valueLines[at] != 0) return true;
    if (device.info->params[at].unsetUntilGiven && at < device.values.size()) return true;
    for (const CheckedParamEvent& event : song_.events) {
      if (event.channel == channel && event.category == device.category && event.slot == device.slot &&
          event.index == index) {
        return true;
      }
    }
    const std::int32_t group = device.info->groupNumber(param);
    if (group == 0) return false;
    for (const CheckedDevice& modulator : instrument.devices) {
      for (const CheckedRoute& route : modulator.routes) {
        if (route.category == device.category && route.slot == device.slot && route.group == group) return true;
      }
    }
    return false;
  }

  // The first of the device's declared ways of being silent or inert that
  // the source leaves in place.
  void inertDefaults(std::int32_t channel, const CheckedInstrument& instrument, const CheckedDevice& device) {
    for (const InertDefault& inert : device.info->inertDefaults) {
      if (inert.channelOnly && device.category != kChannel) continue;
      const bool lifted = std::any_of(inert.params.begin(), inert.params.end(), [&](std::string_view param) {
        return isSet(channel, instrument, device, param);
      });
      if (lifted) continue;
      warn(device.line, deviceName(device) + " " + std::string(inert.effect));
      return;
    }
  }

  // A reverb's wandering read points where they can ring it up: as the
  // device's line sets it, warned on that line; or else as its `set` events
  // can take it, each parameter at the worst value the line or any event
  // before gives, warned on the first event that takes it there. (The reverb
  // has no modulation inputs, so no route moves it.) A size or decay outside
  // its range has its own warning and is not read again here.
  void ringUp(std::int32_t channel, const CheckedInstrument& instrument, const CheckedDevice& device) {
    if (device.info->name != "reverb" || device.category != kChannel) return;
    const DeviceInfo& info = *device.info;
    const std::int32_t matrix = info.paramIndex("matrix");
    const std::int32_t size = info.paramIndex("size");
    const std::int32_t low = info.paramIndex("lowDecay");
    const std::int32_t high = info.paramIndex("highDecay");
    const std::int32_t rate = info.paramIndex("modRate");
    const std::int32_t depth = info.paramIndex("modDepth");
    const auto given = [&](std::int32_t index) {
      const auto at = static_cast<std::size_t>(index - 1);
      return at < device.values.size() ? device.values[at] : info.params[at].defaultValue;
    };
    const auto inRange = [&](std::int32_t index, float value) {
      const ParamInfo& param = info.params[index - 1];
      return value >= param.minimum && value <= param.maximum;
    };
    for (const std::int32_t index : {size, low, high}) {
      if (!inRange(index, given(index))) return;
    }
    // The matrix has no value until given, and then nothing feeds back.
    if (!isSet(channel, instrument, device, "matrix")) return;
    ReverbSetting set;
    set.size = given(size);
    set.lowDecay = given(low);
    set.highDecay = given(high);
    set.modRate = given(rate);
    set.modDepth = given(depth);
    set.apart = wholePart(given(matrix)) >= kFirstApartMatrix;
    if (auto problem = reverbRingUp(set)) {
      warn(device.line, deviceName(device) + ": " + *problem);
      return;
    }
    // The events in source order, each value kept where it is worse than
    // what came before (a smaller room, a slower decay, a faster or deeper
    // wander, the lines apart), until one takes the reverb where it can ring
    // up.
    for (const CheckedParamEvent& event : song_.events) {
      if (event.channel != channel || event.category != device.category || event.slot != device.slot) continue;
      const float v = event.value;
      if (event.index == size && inRange(size, v) && v < set.size) {
        set.size = v;
      } else if (event.index == low && inRange(low, v) && v > set.lowDecay) {
        set.lowDecay = v;
      } else if (event.index == high && inRange(high, v) && v > set.highDecay) {
        set.highDecay = v;
      } else if (event.index == rate && v > set.modRate) {
        set.modRate = v;
      } else if (event.index == depth && v > set.modDepth) {
        set.modDepth = v;
      } else if (event.index == matrix && !set.apart && wholePart(v) >= kFirstApartMatrix) {
        set.apart = true;
      } else {
        continue;
      }
      if (auto problem = reverbRingUp(set)) {
        warn(event.line, "set " + deviceName(device) + ": " + *problem);
        return;
      }
    }
  }

  // Whether a note held for ever on this instrument still falls silent by
  // itself: every path into the voice's output passes an amplitude envelope
  // whose sustain is silent (never given, or at most -72 dB, the level at
  // which it counts a note as ended). A device with no inputs (an
  // oscillator) sounds as long as its note is held. Inputs come only from
  // lower slots, so the walk ends.
  bool endsByItself(std::int32_t channel, const CheckedInstrument& instrument, const CheckedDevice& device) const {
    if (device.info->name == "ampenv") {
      const std::int32_t index = device.info->paramIndex("sustainGain");
      const auto at = static_cast<std::size_t>(index - 1);
      if (at < device.values.size() && device.values[at] > kEndOfSoundDb) return false;
      return std::none_of(song_.events.begin(), song_.events.end(), [&](const CheckedParamEvent& event) {
        return event.channel == channel && event.category == device.category && event.slot == device.slot &&
               event.index == index && event.value > kEndOfSoundDb;
      });
    }
    if (device.info->inputs == 0) return false;
    for (const CheckedInput& input : device.inputs) {
      if (input.sourceSlot >= device.slot) continue;
      const CheckedDevice* source = find(instrument, device.category, input.sourceSlot);
      if (source && !endsByItself(channel, instrument, *source)) return false;
    }
    return true;
  }

  // Plays track `t`'s notes through its positions as the channel takes
  // them (docs/song-format.md). The channel keeps a stack of the notes
  // struck, one entry a note-on, and a note-off takes one entry away: an off
  // with no entry of its note releases nothing. A polyphonic channel holds a
  // voice from a note's note-on until the first note-off of it, which
  // releases it; a monophonic one sounds while its stack holds anything. A
  // change to mono keeps only the latest note.
  void notes(std::int32_t t) {
    const std::vector<std::int32_t>& order = song_.orders[t];
    if (order.empty()) return;
    const CheckedInstrument* instrument =
        static_cast<std::size_t>(t) < song_.instruments.size() ? &song_.instruments[t] : nullptr;
    const bool defined = instrument && instrument->defined;
    bool mono = defined && !instrument->settings.values.empty() &&
                wholePart(instrument->settings.values[0]) != 0;
    NoteStack stack;
    std::array<bool, kNoteCount> held = {};  // polyphonic: a voice holds the note
    std::array<int, kNoteCount> struck = {};  // line of each note's latest note-on
    std::vector<int> warnedLines;
    const auto stacked = [&](std::int32_t note) {
      return std::find(stack.notes, stack.notes + stack.count, note) != stack.notes + stack.count;
    };
    // What sounds at the end: a polyphonic channel's held voices, a
    // monophonic one's stack.
    const auto holds = [&](std::int32_t note) { return mono ? stacked(note) : held[note]; };
    for (std::size_t position = 0; position < order.size(); ++position) {
      const std::int32_t pattern = order[position];
      if (pattern <= 0 || static_cast<std::size_t>(pattern) >= song_.patterns.size()) continue;
      for (const CheckedNoteEvent& event : song_.patterns[pattern]) {
        switch (event.kind) {
          case CheckedNoteEvent::Kind::On:
            stack.push(event.note);
            held[event.note] = true;
            struck[event.note] = event.line;
            break;
          case CheckedNoteEvent::Kind::Off:
            // Either way the channel's stack counts note-ons, so a note struck
            // twice may be released twice; a full stack drops its pushes,
            // so a held voice counts as well.
            if (!stacked(event.note) && !held[event.note] &&
                std::find(warnedLines.begin(), warnedLines.end(), event.line) == warnedLines.end()) {
              warnedLines.push_back(event.line);
              warn(event.line, "track " + std::to_string(t) + ": off " + noteName(event.note) +
                                   " releases nothing at position " + std::to_string(position) + " (row " +
                                   std::to_string(event.row) + "): " + noteName(event.note) +
                                   " is not sounding on this track there");
            }
            stack.remove(event.note);
            held[event.note] = false;
            break;
          case CheckedNoteEvent::Kind::VoiceMode: {
            const bool toMono = wholePart(event.value) != 0;
            if (toMono != mono && !stack.empty()) {
              // Only the latest note plays on.
              const std::int32_t top = stack.top();
              NoteStack kept;
              for (std::int32_t i = 0; i < stack.count; ++i) {
                if (stack.notes[i] == top || !toMono) kept.push(stack.notes[i]);
              }
              stack = kept;
              held.fill(false);
              held[top] = true;
            }
            mono = toMono;
            break;
          }
        }
      }
    }
    if (!defined || !find(*instrument, kVoice, kVoiceOutputSlot)) return;
    if (endsByItself(t, *instrument, *find(*instrument, kVoice, kVoiceOutputSlot))) return;
    for (std::int32_t note = 0; note < kNoteCount; ++note) {
      if (!holds(note)) continue;
      warn(struck[note], "track " + std::to_string(t) + ": " + noteName(note) +
                             " is still held when the song ends and nothing releases it, so the channel never falls "
                             "silent and the song never ends (add 'off " + noteName(note) + "' after it)");
    }
  }

  const CheckedSong& song_;
  std::vector<Warning> warnings_;
};

}  // namespace

std::vector<std::string> checkSong(const CheckedSong& song, std::string_view fileName) {
  std::vector<Warning> warnings = Checker(song).run();
  std::stable_sort(warnings.begin(), warnings.end(), [](const Warning& a, const Warning& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  lines.reserve(warnings.size());
  for (const Warning& w : warnings) {
    lines.push_back(std::string(fileName) + ":" + std::to_string(w.line) + ": warning: " + w.what);
  }
  return lines;
}

}  // namespace vellamorn
