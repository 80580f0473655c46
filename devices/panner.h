// Audio type 6: weights the left and right channel of one stereo input
// against each other along the crossfade law, raised so that the centre
// passes at unity. The position is modulatable and the two gains glide
// linearly between control points, carrying over from block to block.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/ramp.h"
#include "engine/device.h"

namespace vellamorn {

class Panner final : public Device {
 public:
  explicit Panner(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kPannerParams.
  enum Param : std::int32_t { kPan = 1, kLawIndex, kParamCount = kLawIndex };
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  bool isSounding(bool releasing) override;

  void state(StateArchive& archive) override;

 private:
  float gainAt(std::int32_t channelIndex, std::int32_t frame) const;

  float pan_ = 0.0f;       // 0 left, 0.5 centre, 1 right, before modulation
  float lawShape_ = 0.0f;  // crossfadeLawShape of the chosen law
  // 1 / 10^(Lc/20), so the centre passes at unity; 0 until a law is chosen,
  // which keeps the panner silent until then.
  float compensation_ = 0.0f;
  Ramp gainRamps_[2];  // left, right
  // The next connected render starts the gains at their exact values: set
  // when built and by every note, cleared only by a render with an input.
  bool restart_ = true;
};

// How a patch names and builds it.
inline constexpr ParamInfo kPannerParams[] = {
    {.name = "pan", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "position: 0 left, 0.5 centre, 1 right"},
    {.name = "lawIndex", .minimum = 0, .maximum = 4, .defaultValue = 0,
     .help = "pan law by its centre level (0 dB, -1.5, -3, -4.5, -6 for 0-4), made up so the centre passes at "
             "unity; silent until a law is set",
     .unsetUntilGiven = true}};
inline constexpr std::string_view kPannerGroups[] = {"pan"};
inline constexpr std::string_view kPannerLaw[] = {"lawIndex"};
inline constexpr InertDefault kPannerInert[] = {
    {kPannerLaw, "is silent: it has no pan law until lawIndex is set (0 passes the centre at 0 dB)"}};
inline constexpr DeviceInfo kPannerDevice{"panner", false, 6, true, true, 1, 1, kPannerParams, kPannerGroups, &createDevice<Panner>,
                                          kPannerInert};
static_assert(std::size(kPannerParams) == Panner::kParamCount);

}  // namespace vellamorn
