// Audio type 6: weights the left and right channel of one stereo input
// against each other along the crossfade law, raised so that the centre
// passes at unity. The position is modulatable and the two gains glide
// linearly between control points, carrying over from block to block.
#pragma once

#include <cstdint>

#include "engine/device.h"
#include "core/ramp.h"

namespace vellamorn {

class Panner final : public Device {
 public:
  explicit Panner(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // 1: pan position (0 left, 0.5 centre, 1 right); 2: law number 0-4.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  bool isSounding(bool releasing) override;

  float pan = 0.0f;
  std::int32_t lawIndex = 0;
  float lawShape = 0.0f;
  Ramp gainRamps[2];  // left, right
  bool restart = true;
  // 1 / 10^(Lc/20), so the centre passes at unity; 0 until a law is chosen,
  // which keeps the panner silent until then.
  float compensation = 0.0f;

 private:
  float gainAt(std::int32_t channelIndex, std::int32_t frame) const;
};

// How a patch names and builds it.
inline constexpr ParamInfo kPannerParams[] = {{.name = "pan"}, {.name = "lawIndex"}};
inline constexpr std::string_view kPannerGroups[] = {"pan"};
inline constexpr DeviceInfo kPannerDevice{"panner", false, 6, true, true, 1, 1, kPannerParams, kPannerGroups, &createDevice<Panner>};

}  // namespace vellamorn
