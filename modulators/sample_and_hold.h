// Modulator type 2: once per cycle of its rate (free or tempo-locked) takes a
// new value, random in [-1, 1) or the current value of the modulator on its
// input, and holds it. One control point per block, so a new value is reached
// by a linear move across one block. At channel level the cycles follow the
// song position; in a voice they start with every note.
#pragma once

#include <cstdint>
#include <iterator>

#include "engine/device.h"
#include "modulators/amplitude_reach.h"

namespace vellamorn {

class SampleAndHold final : public Device {
 public:
  // Every instance starts its generator here and never reseeds it, so all
  // voices of a patch draw the same sequence.
  static constexpr std::uint32_t kSeed = 0xCE2A1CCAu;

  explicit SampleAndHold(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kSampleAndHoldParams.
  enum Param : std::int32_t { kDivision = 1, kRateHz, kAmplitude, kParamCount = kAmplitude };
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void foreseeParam(std::int32_t index, float value) override;
  // The largest amplitude it has or will be given, unless an input whose values it holds
  // makes it unbounded.
  float outputReach() const override;

  // In a voice it restarts with each note; at channel level it follows the
  // song position.
  bool inVoice() const { return inVoice_; }

  void state(StateArchive& archive) override;

 private:
  void takeSample();

  std::int32_t division_ = 0;  // 0: the free rate; 1-17: tempo-locked
  float rateHz_ = 0.0f;
  float amplitude_ = 0.0f;
  AmplitudeReach amplitudeReach_;
  float phase_ = 0.0f;     // radians
  bool inVoice_ = false;   // from the setup
  std::uint32_t randomState_ = kSeed;
  float heldValue_ = 0.0f;
  bool sampleNow_ = true;  // take a new value at the next render
};

// How a patch names and builds it.
inline constexpr ParamInfo kSampleAndHoldParams[] = {
    {.name = "division", .minimum = 0, .maximum = 17, .defaultValue = 0,
     .help = "0 takes rateHz; 1-17 lock the rate to the song's tempo (see Tempo divisions below: 5 is one "
             "cycle a beat, 7 one every four beats)"},
    {.name = "rateHz", .unit = "Hz", .minimum = 0, .maximum = 20, .defaultValue = 0,
     .help = "new values per second when division is 0"},
    {.name = "amplitude", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "scale of the held value; 0 publishes nothing"}};
inline constexpr std::string_view kSampleAndHoldAmplitude[] = {"amplitude"};
inline constexpr std::string_view kSampleAndHoldRate[] = {"division", "rateHz"};
inline constexpr InertDefault kSampleAndHoldInert[] = {
    {kSampleAndHoldAmplitude, "drives nothing: amplitude is 0 until set, and it scales the held value"},
    {kSampleAndHoldRate, "holds one value for ever: division and rateHz are 0 until set"}};
inline constexpr DeviceInfo kSampleAndHoldDevice{"samplehold", true, 2, true, true, 1, 1, kSampleAndHoldParams, {}, &createDevice<SampleAndHold>,
                                                 kSampleAndHoldInert,
                                                 "Its input 0 supplies the values it holds."};
static_assert(std::size(kSampleAndHoldParams) == SampleAndHold::kParamCount);

}  // namespace vellamorn
