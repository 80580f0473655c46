// Audio type 9: blends two stereo inputs along the crossfade law. The
// position is modulatable and the two gains glide linearly between control
// points, carrying over from block to block; they restart from their exact
// values whenever an input is connected or disconnected.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/ramp.h"
#include "engine/device.h"

namespace vellamorn {

class Crossfader final : public Device {
 public:
  explicit Crossfader(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kCrossfaderParams.
  enum Param : std::int32_t { kPosition = 1, kLawIndex, kParamCount = kLawIndex };
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  bool isSounding(bool releasing) override;

  void state(StateArchive& archive) override;

 private:
  float gainAt(std::int32_t input, std::int32_t frame) const;

  float position_ = 0.0f;  // 0 input 0 only, 1 input 1 only, before modulation
  // crossfadeLawShape of the chosen law; 0, the straight line, until then.
  float lawShape_ = 0.0f;
  bool inputSeen_[2] = {false, false};  // upstream at the last render
  Ramp gainRamps_[2];                   // gain of input 0, of input 1
  // The next render starts both gains at their exact values: set when built,
  // by every note and by an input connected or disconnected.
  bool restart_ = true;
};

// How a patch names and builds it.
inline constexpr ParamInfo kCrossfaderParams[] = {
    {.name = "position", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "0 input 0 only, 1 input 1 only"},
    {.name = "lawIndex", .minimum = 0, .maximum = 4, .defaultValue = 0,
     .help = "crossfade law by each input's level at the centre (0 dB, -1.5, -3, -4.5, -6 for 0-4); "
             "a straight line until a law is set",
     .unsetUntilGiven = true}};
inline constexpr std::string_view kCrossfaderGroups[] = {"position"};
inline constexpr std::string_view kCrossfaderPosition[] = {"position"};
inline constexpr InertDefault kCrossfaderInert[] = {
    {kCrossfaderPosition, "lets only input 0 through: position is 0 until set, so input 1 is never heard"}};
inline constexpr DeviceInfo kCrossfaderDevice{"crossfader", false, 9, true, true, 2, 1, kCrossfaderParams, kCrossfaderGroups, &createDevice<Crossfader>,
                                              kCrossfaderInert};
static_assert(std::size(kCrossfaderParams) == Crossfader::kParamCount);

}  // namespace vellamorn
