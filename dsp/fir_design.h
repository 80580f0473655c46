// A lowpass FIR prototype designed by remezDesign, kept in double precision
// and rounded to float, each followed by `pad` zeros so that readers of the
// last tap's neighbour find a zero. The design owns both arrays.
#pragma once

#include <cstdint>

namespace vellamorn {

struct FirDesign {
  FirDesign() = default;
  ~FirDesign() { release(); }
  FirDesign(const FirDesign&) = delete;
  FirDesign& operator=(const FirDesign&) = delete;

  // Pass band [0, passEdge], stop band [passEdge + transition, 0.5] (cycles
  // per sample); the pass band's error is weighted by the ratio of the two
  // ripples so that the stop band reaches stopbandDb (negative) while the pass
  // band ripples by passRippleDb. Returns the exchange iterations run. A
  // design of another length replaces the arrays of the previous one.
  std::int32_t designLowpass(std::int32_t taps, std::int32_t pad, float passEdge,
                             float transition, float stopbandDb, float passRippleDb);

  std::int32_t numTaps = 0;  // 0 before the first design
  std::int32_t padTaps = 0;  // zeros after the taps
  float* coefF = nullptr;    // numTaps + padTaps
  double* coefD = nullptr;   // numTaps + padTaps

 private:
  void release();
};

}  // namespace vellamorn
