// A cascade of up to five biquad sections in transposed direct form II for
// one audio channel, whose coefficients glide linearly, frame by frame, from
// the set in use to a target set over each processed segment.
#pragma once

#include <cstdint>

#include "core/state_archive.h"
#include "dsp/biquad_section.h"

namespace vellamorn {

struct BiquadCascade {
  static constexpr std::int32_t kMaxSections = 5;
  static constexpr std::int32_t kMaxFrames = 256;

  BiquadCascade() = default;
  ~BiquadCascade() { release(); }
  BiquadCascade(const BiquadCascade&) = delete;
  BiquadCascade& operator=(const BiquadCascade&) = delete;

  // Allocates the scratch signals (returning those of an earlier init);
  // everything else starts at zero.
  void init();
  // Empties the states of all sections, keeping the coefficients.
  void clearState();
  // Runs the first `count` sections over `frames` (at most 256) samples. The
  // first frame uses the coefficients of `current`; after the last one they
  // have reached `target`, and `current` keeps them with the new states.
  // `in` and `out` may be the same array. A section whose state runs away
  // (beyond 1e6) is reset, and its output for these frames is silence.
  void process(const float* in, float* out, std::int32_t frames);
  // `left` and `right` each as by process, side by side in the two double
  // lanes of one register: the same operations per lane, so the same bits
  // as two calls of process. The two must run the same number of sections.
  static void processPair(BiquadCascade& left, BiquadCascade& right, const float* inLeft, float* outLeft,
                          const float* inRight, float* outRight, std::int32_t frames);
  // The section count and the coefficients of `other`'s current or target
  // sections, keeping this cascade's states: the other side of a stereo
  // device runs the same design, computed once.
  void copyCurrentDesign(const BiquadCascade& other) {
    count = other.count;
    for (std::int32_t j = 0; j < count; ++j) copyCoefficients(current[j], other.current[j]);
  }
  // The sections' coefficients and states and their count, as for
  // Device::state; the scratch holds nothing from one call to the next.
  void state(StateArchive& archive) {
    archive.value(current);
    archive.value(target);
    archive.value(count);
  }
  void copyTargetDesign(const BiquadCascade& other) {
    count = other.count;
    for (std::int32_t j = 0; j < count; ++j) copyCoefficients(target[j], other.target[j]);
  }

  BiquadSection current[kMaxSections] = {};
  BiquadSection target[kMaxSections] = {};  // only the coefficients are used
  std::int32_t count = 0;
  // The signal between sections: two arrays of kMaxFrames floats that the
  // cascade owns; process swaps them from section to section.
  float* scratchA = nullptr;
  float* scratchB = nullptr;

 private:
  void release();
};

}  // namespace vellamorn
