// Audio type 12: a feedback delay network of four lines. The stereo input is
// panned into the lines, their outputs are mixed back through one of eighteen
// 4 x 4 feedback matrices, each line has its own decay gain and a one-pole
// low-pass that lets the highs die faster, the read points wander slowly to
// smear the resonances, and the lines are panned back to stereo beside the
// dry signal. Channel level only; every parameter acts per block.
#pragma once

#include <cstdint>

#include "engine/device.h"

namespace vellamorn {

class Reverb final : public Device {
 public:
  static constexpr std::int32_t kLines = 4;
  static constexpr std::int32_t kMatrixCount = 18;

  explicit Reverb(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // 1: room 0-1; 2: matrix 0-17; 3: size, m; 4, 5: low and high decay, dB/s;
  // 6: modulation rate, Hz; 7: modulation depth; 8, 9: input and output
  // angle, degrees; 10, 11: dry and wet level, dB.
  void setParam(std::int32_t index, float value) override;
  // Allocates four lines of at least six seconds.
  void setSampleRate(float rate) override;
  bool isSounding(bool releasing) override;
  // The longest line, seconds.
  float ownTailTime(const BlockContext& /*context*/) override { return static_cast<float>(longest) / sampleRate; }

  std::int32_t room = 0;
  std::int32_t matrix = 0;
  float size = 0.0f;       // m; the shortest line is size / 330 s (sound at 330 m/s)
  float lowDecay = 0.0f;   // dB per second
  float highDecay = 0.0f;  // dB per second
  float inputAngle = 0.0f;   // degrees
  float outputAngle = 0.0f;  // degrees
  float modRate = 0.0f;    // Hz
  float modDepth = 0.0f;   // fraction of line 0's length
  float wetLevel = 0.0f;   // dB
  float dryLevel = 0.0f;   // dB
  bool reset = false;      // the next block starts with empty lines
  float* lines[kLines] = {};
  std::int32_t readPos[kLines] = {};
  std::int32_t writePos = 0;
  std::int32_t longest = 0;  // samples
  std::int32_t lineSize = 0;
  std::int32_t lineMask = 0;
  float lengths[kLines] = {};         // samples
  float feedback[kLines][kLines] = {};  // [j][k]: line j's output into line k
  float inLeft[kLines] = {};
  float inRight[kLines] = {};
  float outWeights[kLines][2] = {};  // into the left and the right output
  float damping[kLines] = {};        // one-pole low-pass states
  float lineGain[kLines] = {};       // per pass, low frequencies
  float highRatio[kLines] = {};      // per-pass high gain over lineGain
  float dampCoef[kLines] = {};
  float modPhase = 0.0f;  // radians
  float modStep = 0.0f;   // radians per frame
  std::int32_t offsetWhole[kLines] = {};
  float offsetFrac[kLines] = {};
  float offsetStep[kLines] = {};

 private:
  void computeLengths();
  void computeDecay();
  void computeMatrix();
  void computePanning();
  void updateModulation();
};

// How a patch names and builds it.
inline constexpr ParamInfo kReverbParams[] = {{.name = "room"},    {.name = "matrix"},   {.name = "size"},       {.name = "lowDecay"},
                               {.name = "highDecay"}, {.name = "modRate"}, {.name = "modDepth"},  {.name = "inputAngle"},
                               {.name = "outputAngle"}, {.name = "dryLevel"}, {.name = "wetLevel"}};
inline constexpr std::string_view kReverbGroups[] = {""};
inline constexpr DeviceInfo kReverbDevice{"reverb", false, 12, false, true, 1, 1, kReverbParams, kReverbGroups, &createDevice<Reverb>};

}  // namespace vellamorn
