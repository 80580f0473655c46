// A small bench for one effect at channel level: up to two sources that
// play recorded signals, the effect under test, and helpers to collect its
// output and look at it in the frequency domain.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/fft.h"
#include "engine/channel.h"
#include "engine/device_list.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn::testing {

// Plays `left` and `right` from its first render on, block after block, then
// silence; sounds while `sounding` is set.
class SignalSource : public Device {
 public:
  explicit SignalSource(const DeviceSetup& setup) : Device(setup) {}

  void render(const BlockContext&) override {
    for (int j = 0; j < 256; ++j) {
      const std::size_t n = position + static_cast<std::size_t>(j);
      output(0).data[0][j] = n < left.size() ? left[n] : 0.0f;
      output(0).data[1][j] = n < right.size() ? right[n] : 0.0f;
    }
    position += 256;
  }
  bool isSounding(bool) override {
    latch(sounding);
    return sounding;
  }

  std::vector<float> left;
  std::vector<float> right;
  std::size_t position = 0;
  bool sounding = true;
};

inline constexpr double kRate = 44100.0;
inline constexpr double kPi = 3.141592653589793;

// `frames` samples of amplitude x sin(2 pi f n / 44100).
inline std::vector<float> sine(double hz, double amplitude, std::size_t frames) {
  std::vector<float> x(frames);
  for (std::size_t n = 0; n < frames; ++n) x[n] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * n / kRate));
  return x;
}

// A unit impulse at frame `at`, `frames` long.
inline std::vector<float> impulse(std::size_t frames, std::size_t at = 0) {
  std::vector<float> x(frames, 0.0f);
  x[at] = 1.0f;
  return x;
}

// Sources in slots 1 and 2 of a channel-style list, the effect T in slot 5.
template <class T>
struct EffectRig {
  DeviceList list{kChannelAudioLayout.capacity};
  SignalSource* a = nullptr;
  SignalSource* b = nullptr;
  T* device = nullptr;
  // The song's tempo, for tempo-locked effects.
  BlockContext context = blockContext(427.0f / 60.0f);

  // `inVoice` builds the effect as a voice's device would be.
  explicit EffectRig(std::int32_t type, bool inVoice = false) {
    list.setLayout(kChannelAudioLayout);
    noise() = {};
    a = putDevice<SignalSource>(list, 1, testInfo(0, 1), false);
    b = putDevice<SignalSource>(list, 2, testInfo(0, 1), false);
    device = putDevice<T>(list, 5, *builtinDevices().findType(false, type), inVoice);
  }

  // Input `input` of the effect reads source `slot` (1 or 2).
  void connect(std::int32_t input, std::int32_t slot) { list.connect(connectCommand(1, slot, 0, 5, input)); }
  void disconnect(std::int32_t input) { device->disconnectInput(input); }

  // Renders `blocks` blocks and returns both sides of the effect's output.
  std::vector<float> run(int blocks, std::vector<float>* right = nullptr) {
    std::vector<float> left;
    for (int k = 0; k < blocks; ++k) {
      list.renderAll(context);
      const SampleBuffer& out = device->output(0);
      left.insert(left.end(), out.data[0], out.data[0] + 256);
      if (right) right->insert(right->end(), out.data[1], out.data[1] + 256);
    }
    return left;
  }
};

// The complex amplitude of x at `hz` over frames [from, from + count): a
// sine of amplitude A at that frequency gives magnitude A when the window
// holds whole cycles.
inline std::complex<double> toneAt(const std::vector<float>& x, double hz, std::size_t from, std::size_t count) {
  std::complex<double> sum = 0.0;
  if (from + count > x.size()) {
    ADD_FAILURE() << "window [" << from << ", " << from + count << ") beyond " << x.size() << " frames";
    return sum;
  }
  for (std::size_t n = 0; n < count; ++n) {
    const double phase = -2.0 * kPi * hz * static_cast<double>(n) / kRate;
    sum += static_cast<double>(x[from + n]) * std::complex<double>(std::cos(phase), std::sin(phase));
  }
  return sum * (2.0 / static_cast<double>(count));
}

// Power per bin (0 ... n/2) of n frames of x from `from` under a Hann window.
inline std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t from, std::int32_t n) {
  std::vector<double> data(2 * static_cast<std::size_t>(n));
  if (from + static_cast<std::size_t>(n) > x.size()) {
    ADD_FAILURE() << "window beyond " << x.size() << " frames";
    return std::vector<double>(static_cast<std::size_t>(n / 2 + 1), 0.0);
  }
  for (std::int32_t j = 0; j < n; ++j) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * j / n);
    data[2 * j] = w * x[from + static_cast<std::size_t>(j)];
    data[2 * j + 1] = 0.0;
  }
  fftComplex(data.data(), n, -1);
  std::vector<double> power(static_cast<std::size_t>(n / 2 + 1));
  for (std::int32_t k = 0; k <= n / 2; ++k) power[k] = data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1];
  return power;
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

}  // namespace vellamorn::testing
