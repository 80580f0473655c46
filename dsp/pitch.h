// Pitch arithmetic of the oscillators: note numbers in semitones, 69 being
// A4 at 440 Hz and 12 to the octave. A voice's pitch, an oscillator's
// transpose and fine tune and its pitch modulation all add in semitones;
// the sum becomes a frequency only at the end.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/numeric.h"

namespace vellamorn {

// A transpose parameter as whole semitones: rounded half up (2.5 -> 3,
// -7.5 -> -7). A rounded float is a whole float again, and wholePart keeps
// a huge one from overflowing the cast.
inline std::int32_t roundTranspose(float semitones) {
  return wholePart(static_cast<float>(roundHalfUp(semitones)));
}

// 440 * 2^((note - 69) / 12) Hz, computed in T throughout: the oscillator and
// the filter work in double, the spectral oscillator in float, and each keeps
// its own rounding.
template <class T>
T noteToHz(T note) {
  return T{440} * std::pow(T{2}, (note - T{69}) / T{12});
}

// An oscillator's offset from its voice's pitch, as its parameters give it.
struct PitchOffset {
  // Takes the transpose parameter, rounded half up to whole semitones.
  void setTranspose(float semitones) { transpose = roundTranspose(semitones); }
  void setFineTune(float semitones) { fineTune = semitones; }

  // The note played: the voice's pitch, the transpose, the fine tune and the
  // modulation (all semitones), added in that order in T.
  template <class T>
  T note(float voicePitch, float modulation) const {
    return static_cast<T>(voicePitch) + static_cast<T>(transpose) + static_cast<T>(fineTune) +
           static_cast<T>(modulation);
  }
  // That note in Hz, in T.
  template <class T>
  T hz(float voicePitch, float modulation) const {
    return noteToHz(note<T>(voicePitch, modulation));
  }

  std::int32_t transpose = 0;  // semitones
  float fineTune = 0.0f;       // semitones
};

}  // namespace vellamorn
