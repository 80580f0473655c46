#include "song/device_catalog.h"

#include <array>

namespace vellamorn {

namespace {

using P = ParamInfo;
using G = std::string_view;

constexpr NamedValue kOscWaveforms[] = {{"saw", 0}, {"pulse", 1}, {"noise", 2}, {"sine", 3}};
constexpr NamedValue kFilterModes[] = {{"lowpass", 0}, {"highpass", 1}, {"bandpass", 2}};
constexpr NamedValue kLfoWaveforms[] = {{"cosine", 0}, {"triangle", 1}, {"rampUp", 2},
                                        {"rampDown", 3}, {"square", 4}, {"squareInverted", 5}};
constexpr NamedValue kVoiceModes[] = {{"poly", 0}, {"mono", 1}};

// Audio type 0: pitch and pulse width follow the voice's note.
constexpr P kOscParams[] = {{"waveform", kOscWaveforms}, {"transpose"}, {"fineTune"}, {"pulseWidth"},
                            {"noiseType"}, {"noiseColour"}, {"phaseNoise"}};
constexpr G kOscGroups[] = {"pitch", "pulseWidth", "noiseColour", "phaseNoise"};

// Audio type 1: at voice level the cutoff counts from the played note.
constexpr P kFilterParams[] = {{"mode", kFilterModes}, {"slope"}, {"cutoff"},
                               {"resonance"}, {"resonanceWidth"}, {"bandwidth"}};
constexpr G kFilterGroups[] = {"cutoff", "bandwidth", "resonance", "resonanceWidth"};

// Audio type 2: indices 1, 3, 4, 9 and 10 are accepted and have no effect.
constexpr P kAmpEnvParams[] = {{"spare1"},      {"customShapes"}, {"spare3"},      {"spare4"},
                               {"attackTime"},  {"decayTime"},    {"sustainGain"}, {"releaseTime"},
                               {"spare9"},      {"spare10"},      {"attackShape"}, {"decayShape"},
                               {"releaseShape"}};

// Audio type 3: input i has level gain<i>, in dB.
constexpr P kMixerParams[] = {{"gain0"}, {"gain1"}, {"gain2"}, {"gain3"}};
constexpr G kMixerGroups[] = {"gain0", "gain1", "gain2", "gain3"};

// Audio type 5: the one-input gain stage owns the mixer's four groups but
// reads only the first.
constexpr P kGainParams[] = {{"gain"}};
constexpr G kGainGroups[] = {"gain", "", "", ""};

constexpr P kPannerParams[] = {{"pan"}, {"lawIndex"}};
constexpr G kPannerGroups[] = {"pan"};
constexpr G kUnreadGroup[] = {""};  // splitter and reverb: one group, never read
constexpr P kWidthParams[] = {{"width"}};
constexpr G kWidthGroups[] = {"width"};
constexpr P kCrossfaderParams[] = {{"position"}, {"lawIndex"}};
constexpr G kCrossfaderGroups[] = {"position"};

constexpr P kDelayParams[] = {{"syncIndex"}, {"delayTime"}, {"decayRate"},
                              {"dryDb"},     {"wetDb"},     {"routing"}};
constexpr G kDelayGroups[] = {"delayTime", "decayRate", "dryDb", "wetDb"};

constexpr P kChorusParams[] = {{"tapCount"},     {"baseDelay"}, {"depth"},    {"rate"},    {"spread"},
                               {"stereoOffset"}, {"drift"},     {"dryLevel"}, {"wetLevel"}};
constexpr G kChorusGroups[] = {"baseDelay", "depth", "rate", "spread",
                               "stereoOffset", "drift", "dryLevel", "wetLevel"};

constexpr P kReverbParams[] = {{"room"},    {"matrix"},   {"size"},       {"lowDecay"},
                               {"highDecay"}, {"modRate"}, {"modDepth"},  {"inputAngle"},
                               {"outputAngle"}, {"dryLevel"}, {"wetLevel"}};

constexpr P kEqParams[] = {{"lowGain"}, {"highGain"}};
constexpr G kEqGroups[] = {"lowGain", "highGain"};

constexpr P kRingModParams[] = {{"productLevel"}, {"levelA"}, {"levelB"}};
constexpr G kRingModGroups[] = {"productLevel", "levelA", "levelB"};

// Audio type 15: group 2 bends the curvature that parameter 4 sets.
constexpr P kShaperParams[] = {{"shape"}, {"driveDb"}, {"outputDb"}, {"amount"}};
constexpr G kShaperGroups[] = {"driveDb", "outputDb", "amount"};

// Audio type 16: pitch and unison, the pad spreader (8-13), then five
// spectrum stages of an operation and three arguments each (14-33).
constexpr P kSpectralParams[] = {
    {"transpose"},   {"fineTune"},     {"unisonMode"},  {"detune1"},       {"detune2"},
    {"padMode"},     {"padStereo"},    {"profile"},     {"widthScale"},    {"widthExponent"},
    {"detuneScale"}, {"detuneExponent"}, {"seed"},
    {"stage0Op"},    {"stage0Arg0"},   {"stage0Arg1"},  {"stage0Arg2"},
    {"stage1Op"},    {"stage1Arg0"},   {"stage1Arg1"},  {"stage1Arg2"},
    {"stage2Op"},    {"stage2Arg0"},   {"stage2Arg1"},  {"stage2Arg2"},
    {"stage3Op"},    {"stage3Arg0"},   {"stage3Arg1"},  {"stage3Arg2"},
    {"stage4Op"},    {"stage4Arg0"},   {"stage4Arg1"},  {"stage4Arg2"}};
constexpr G kSpectralGroups[] = {"pitch"};

// Modulator type 0: inputs 0, 1 and 2 bend its frequency, amplitude and phase.
constexpr P kLfoParams[] = {{"waveform", kLfoWaveforms}, {"division"}, {"rateHz"}, {"amplitude"},
                            {"phaseOffset"}, {"fmDepth"}, {"amDepth"}, {"pmDepth"}};
// Modulator type 1: indices 1-4 are accepted and have no effect.
constexpr P kEnvModParams[] = {{"spare1"},     {"spare2"},    {"spare3"},       {"spare4"},
                               {"attackTime"}, {"decayTime"}, {"sustainLevel"}, {"releaseTime"}};
constexpr P kSampleHoldParams[] = {{"division"}, {"rateHz"}, {"amplitude"}};

constexpr P kSettingsParams[] = {{"voiceMode", kVoiceModes}, {"glideTime"}, {"glideCurve"}, {"spare"}};

constexpr std::span<const G> kNoGroups = {};
constexpr std::span<const P> kNoParams = {};

// name, modulator, type, voice, channel, inputs, outputs, params, groups
constexpr std::array kCatalog = {
    DeviceInfo{"osc", false, 0, true, false, 0, 1, kOscParams, kOscGroups},
    DeviceInfo{"filter", false, 1, true, true, 1, 1, kFilterParams, kFilterGroups},
    DeviceInfo{"ampenv", false, 2, true, false, 1, 1, kAmpEnvParams, kNoGroups},
    DeviceInfo{"mixer", false, 3, true, true, 4, 1, kMixerParams, kMixerGroups},
    DeviceInfo{"voicebus", false, 4, false, true, 0, 1, kNoParams, kNoGroups},
    DeviceInfo{"gain", false, 5, true, true, 1, 1, kGainParams, kGainGroups},
    DeviceInfo{"panner", false, 6, true, true, 1, 1, kPannerParams, kPannerGroups},
    DeviceInfo{"splitter", false, 7, true, true, 1, 2, kNoParams, kUnreadGroup},
    DeviceInfo{"width", false, 8, true, true, 1, 1, kWidthParams, kWidthGroups},
    DeviceInfo{"crossfader", false, 9, true, true, 2, 1, kCrossfaderParams, kCrossfaderGroups},
    DeviceInfo{"delay", false, 10, true, true, 1, 1, kDelayParams, kDelayGroups},
    DeviceInfo{"chorus", false, 11, false, true, 1, 1, kChorusParams, kChorusGroups},
    DeviceInfo{"reverb", false, 12, false, true, 1, 1, kReverbParams, kUnreadGroup},
    DeviceInfo{"eq", false, 13, true, true, 1, 1, kEqParams, kEqGroups},
    DeviceInfo{"ringmod", false, 14, true, true, 2, 1, kRingModParams, kRingModGroups},
    DeviceInfo{"shaper", false, 15, true, true, 1, 1, kShaperParams, kShaperGroups},
    DeviceInfo{"spectral", false, 16, true, false, 0, 1, kSpectralParams, kSpectralGroups},
    DeviceInfo{"lfo", true, 0, true, true, 3, 1, kLfoParams, kNoGroups},
    DeviceInfo{"envmod", true, 1, true, false, 0, 1, kEnvModParams, kNoGroups},
    DeviceInfo{"samplehold", true, 2, true, true, 1, 1, kSampleHoldParams, kNoGroups},
};

constexpr DeviceInfo kSettings{"settings", false, kSettingsType, false, false, 0, 0, kSettingsParams, kNoGroups};

}  // namespace

std::int32_t DeviceInfo::paramIndex(std::string_view param) const {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].name == param) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

std::int32_t DeviceInfo::groupNumber(std::string_view group) const {
  if (group.empty()) return 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g] == group) return static_cast<std::int32_t>(g + 1);
  }
  return 0;
}

std::span<const DeviceInfo> deviceCatalog() { return kCatalog; }

const DeviceInfo* findDevice(std::string_view name) {
  for (const DeviceInfo& d : kCatalog) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

const DeviceInfo* findDeviceType(bool modulator, std::int32_t type) {
  for (const DeviceInfo& d : kCatalog) {
    if (d.modulator == modulator && d.type == type) return &d;
  }
  return nullptr;
}

const DeviceInfo& channelSettings() { return kSettings; }

}  // namespace vellamorn
