// One second-order section: b0 + b1 z^-1 + b2 z^-2 over a0 + a1 z^-1 + a2 z^-2
// (a0 is 1 once normalised), with the two states of the transposed direct
// form II. A default section is all zero: silent, with empty states.
#pragma once

namespace vellamorn {

struct BiquadSection {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
  double s2 = 0.0, s1 = 0.0;
};

// The six coefficients of `src` into `dst`; `dst` keeps its states.
inline void copyCoefficients(BiquadSection& dst, const BiquadSection& src) {
  dst.b0 = src.b0;
  dst.b1 = src.b1;
  dst.b2 = src.b2;
  dst.a0 = src.a0;
  dst.a1 = src.a1;
  dst.a2 = src.a2;
}

}  // namespace vellamorn
