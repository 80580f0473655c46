// Audio types 3 and 5: sums up to four stereo inputs, each at its own level
// in dB (type 3), or scales one input (type 5, the gain stage). Each level is
// modulatable in dB by its own group and ramps linearly in gain between
// control points.
#pragma once

#include <cstdint>
#include <iterator>

#include "engine/device.h"

namespace vellamorn {

class Mixer final : public Device {
 public:
  static constexpr std::int32_t kFourInputType = 3;
  static constexpr std::int32_t kGainStageType = 5;

  explicit Mixer(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices: the level of input 0-3, in the order of kMixerParams.
  // The gain stage declares the first only (kGainParams).
  enum Param : std::int32_t {
    kGain0 = 1,
    kGain1,
    kGain2,
    kGain3,
    kParamCount = kGain3,
    kGainStageParamCount = kGain0
  };
  // A level in dB, stored unchanged.
  void setParam(std::int32_t index, float value) override;
  // Sounding while any upstream input sounds; unconnected, it is silent.
  // Like render, it reads the declared ports only (four for type 3, one for
  // type 5).
  bool isSounding(bool releasing) override;

  // The level of input `input` (0-3) as last set, dB, before modulation.
  float levelDb(std::int32_t input) const { return gainDb_[input]; }

  void state(StateArchive& archive) override;

 private:
  // The gain of input i at frame `frame` of the block.
  float gainAt(std::int32_t i, std::int32_t frame) const;

  float gainDb_[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // dB, 0 until set
};

// How a patch names and builds it.
inline constexpr ParamInfo kMixerParams[] = {
    {.name = "gain0", .unit = "dB", .minimum = -60, .maximum = 24, .defaultValue = 0, .help = "level of input 0"},
    {.name = "gain1", .unit = "dB", .minimum = -60, .maximum = 24, .defaultValue = 0, .help = "level of input 1"},
    {.name = "gain2", .unit = "dB", .minimum = -60, .maximum = 24, .defaultValue = 0, .help = "level of input 2"},
    {.name = "gain3", .unit = "dB", .minimum = -60, .maximum = 24, .defaultValue = 0, .help = "level of input 3"}};
inline constexpr std::string_view kMixerGroups[] = {"gain0", "gain1", "gain2", "gain3"};
inline constexpr DeviceInfo kMixerDevice{"mixer", false, 3, true, true, 4, 1, kMixerParams, kMixerGroups, &createDevice<Mixer>};
static_assert(std::size(kMixerParams) == Mixer::kParamCount);

// How a patch names and builds it.
inline constexpr ParamInfo kGainParams[] = {
    {.name = "gain", .unit = "dB", .minimum = -60, .maximum = 24, .defaultValue = 0, .help = "level of the input"}};
inline constexpr std::string_view kGainGroups[] = {"gain", "", "", ""};
inline constexpr DeviceInfo kGainDevice{"gain", false, 5, true, true, 1, 1, kGainParams, kGainGroups, &createDevice<Mixer>};
static_assert(std::size(kGainParams) == Mixer::kGainStageParamCount);

}  // namespace vellamorn
