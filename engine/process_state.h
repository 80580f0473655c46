// The synthesizer's process-wide state, kept in one named place so that tests
// can start from the state the program starts from.
#pragma once

#include <cstdint>

namespace vellamorn {

// Seed of the denormal-noise generator shared by every buffer.
constexpr std::uint32_t kDenormalNoiseSeed = 12378761;  // hexadecimal BCE289

struct ProcessState {
  // Advanced by every SampleBuffer::addDenormalNoise call, in call order.
  std::uint32_t denormalNoise = kDenormalNoiseSeed;
};

ProcessState& processState();

// Back to the start-up state.
void resetProcessState();

}  // namespace vellamorn
