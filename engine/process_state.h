// The synthesizer's process-wide state, kept in one named place so that tests
// can start from the state the program starts from.
#pragma once

#include <cstdint>

namespace vellamorn {

struct InterpTable;
struct MinBlepTable;

// Seed of the denormal-noise generator shared by every buffer.
constexpr std::uint32_t kDenormalNoiseSeed = 12378761;  // hexadecimal BCE289
// Seed of the phase-jitter generator shared by every sine oscillator.
constexpr std::uint32_t kPhaseNoiseSeed = 0xCE2A1CCAu;

struct ProcessState {
  // Advanced by every SampleBuffer::addDenormalNoise call, in call order.
  std::uint32_t denormalNoise = kDenormalNoiseSeed;
  // Advanced once per frame by every oscillator rendering its jittered sine,
  // in render order, so the jitter of all voices comes from one sequence.
  std::uint32_t phaseNoise = kPhaseNoiseSeed;
  // The tables every channel shares (engine/shared_tables.h); null until the
  // first channel is constructed.
  MinBlepTable* minBlepTable = nullptr;
  InterpTable* interpTable = nullptr;
};

ProcessState& processState();

// Back to the start-up state, except that the shared tables stay: they are
// read-only once built, the same in every run, and costly to build again.
void resetProcessState();

}  // namespace vellamorn
