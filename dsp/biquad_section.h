// One second-order section: b0 + b1 z^-1 + b2 z^-2 over a0 + a1 z^-1 + a2 z^-2
// (a0 is 1 once normalised), with the two states of the transposed direct
// form II.
#pragma once

namespace vellamorn {

struct BiquadSection {
  double b0, b1, b2, a0, a1, a2;
  double s2, s1;
};

}  // namespace vellamorn
