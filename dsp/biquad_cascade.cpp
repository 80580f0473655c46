#include "dsp/biquad_cascade.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory.h"

namespace vellamorn {

namespace {
// Far above any state a filtered signal reaches (120 dB over full scale, so
// a +60 dB resonance on a loud bus stays well below it), yet reached within a
// few cycles by a section that has run away.
constexpr double kRunawayLimit = 1.0e6;

bool ranAway(double s1, double s2) { return !(std::fabs(s1) < kRunawayLimit && std::fabs(s2) < kRunawayLimit); }
}  // namespace

void BiquadCascade::release() {
  freeBlock(scratchA);
  freeBlock(scratchB);
  scratchA = nullptr;
  scratchB = nullptr;
}

void BiquadCascade::init() {
  release();
  for (BiquadSection& s : current) s = BiquadSection{};
  for (BiquadSection& s : target) s = BiquadSection{};
  count = 0;
  scratchA = static_cast<float*>(allocZeroed(sizeof(float) * kMaxFrames));
  scratchB = static_cast<float*>(allocZeroed(sizeof(float) * kMaxFrames));
}

void BiquadCascade::clearState() {
  for (BiquadSection& s : current) {
    s.s1 = 0.0;
    s.s2 = 0.0;
  }
}

void BiquadCascade::process(const float* in, float* out, std::int32_t frames) {
  for (std::int32_t j = 0; j < count; ++j) {
    const float* x = (j == 0) ? in : scratchA;
    float* y = (j == count - 1) ? out : scratchB;
    BiquadSection& sec = current[j];
    const BiquadSection& goal = target[j];
    const double n = frames;
    const double db0 = (goal.b0 - sec.b0) / n;
    const double db1 = (goal.b1 - sec.b1) / n;
    const double db2 = (goal.b2 - sec.b2) / n;
    const double da1 = (goal.a1 - sec.a1) / n;
    const double da2 = (goal.a2 - sec.a2) / n;
    // Locals keep the recursion in registers.
    double b0 = sec.b0, b1 = sec.b1, b2 = sec.b2, a1 = sec.a1, a2 = sec.a2;
    double s1 = sec.s1, s2 = sec.s2;
    for (std::int32_t i = 0; i < frames; ++i) {
      const double v = x[i];
      const double r = s1 + b0 * v;
      s1 = s2 + b1 * v - a1 * r;
      s2 = b2 * v - a2 * r;
      y[i] = static_cast<float>(r);
      b0 += db0;
      b1 += db1;
      b2 += db2;
      a1 += da1;
      a2 += da2;
    }
    sec.b0 = b0;
    sec.b1 = b1;
    sec.b2 = b2;
    sec.a1 = a1;
    sec.a2 = a2;
    // Coefficients swept faster than the recursion can follow (a cutoff
    // modulated at audio rate) can make a section grow without bound, though
    // each design on the way is stable. Such a stretch is silenced and the
    // section starts again from rest, instead of passing on a blast or NaN.
    if (ranAway(s1, s2)) {
      s1 = 0.0;
      s2 = 0.0;
      for (std::int32_t i = 0; i < frames; ++i) y[i] = 0.0f;
    }
    sec.s1 = s1;
    sec.s2 = s2;
    if (j != count - 1) std::swap(scratchA, scratchB);
  }
}

#if defined(__SSE2__)
namespace {

// One section's glide and recursion for both sides, lane 0 left and lane 1
// right: the same operations per lane as process.
struct PairLanes {
  __m128d b0, b1, b2, a1, a2, s1, s2;
  __m128d db0, db1, db2, da1, da2;

  PairLanes(const BiquadSection& l, const BiquadSection& r, const BiquadSection& gl, const BiquadSection& gr,
            double n)
      : b0(_mm_setr_pd(l.b0, r.b0)),
        b1(_mm_setr_pd(l.b1, r.b1)),
        b2(_mm_setr_pd(l.b2, r.b2)),
        a1(_mm_setr_pd(l.a1, r.a1)),
        a2(_mm_setr_pd(l.a2, r.a2)),
        s1(_mm_setr_pd(l.s1, r.s1)),
        s2(_mm_setr_pd(l.s2, r.s2)),
        // The steps divided per side exactly as process does.
        db0(_mm_setr_pd((gl.b0 - l.b0) / n, (gr.b0 - r.b0) / n)),
        db1(_mm_setr_pd((gl.b1 - l.b1) / n, (gr.b1 - r.b1) / n)),
        db2(_mm_setr_pd((gl.b2 - l.b2) / n, (gr.b2 - r.b2) / n)),
        da1(_mm_setr_pd((gl.a1 - l.a1) / n, (gr.a1 - r.a1) / n)),
        da2(_mm_setr_pd((gl.a2 - l.a2) / n, (gr.a2 - r.a2) / n)) {}

  // One frame: the section's output for input v, then the next frame's
  // coefficients.
  __m128d step(__m128d v) {
    const __m128d out = _mm_add_pd(s1, _mm_mul_pd(b0, v));
    s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_mul_pd(b1, v)), _mm_mul_pd(a1, out));
    s2 = _mm_sub_pd(_mm_mul_pd(b2, v), _mm_mul_pd(a2, out));
    b0 = _mm_add_pd(b0, db0);
    b1 = _mm_add_pd(b1, db1);
    b2 = _mm_add_pd(b2, db2);
    a1 = _mm_add_pd(a1, da1);
    a2 = _mm_add_pd(a2, da2);
    return out;
  }

  bool ranAwayOn(int lane) const {
    alignas(16) double t1[2];
    alignas(16) double t2[2];
    _mm_store_pd(t1, s1);
    _mm_store_pd(t2, s2);
    return ranAway(t1[lane], t2[lane]);
  }

  void storeTo(BiquadSection& l, BiquadSection& r) const {
    alignas(16) double lanes[2];
    const auto unpack = [&](__m128d v, double& toLeft, double& toRight) {
      _mm_store_pd(lanes, v);
      toLeft = lanes[0];
      toRight = lanes[1];
    };
    unpack(b0, l.b0, r.b0);
    unpack(b1, l.b1, r.b1);
    unpack(b2, l.b2, r.b2);
    unpack(a1, l.a1, r.a1);
    unpack(a2, l.a2, r.a2);
    unpack(s1, l.s1, r.s1);
    unpack(s2, l.s2, r.s2);
  }
};

// The frame's two samples as doubles, and a double pair rounded to the two
// floats that go between sections and out.
inline __m128d loadPair(const float* xl, const float* xr, std::int32_t i) { return _mm_setr_pd(xl[i], xr[i]); }
inline void storePair(__m128d v, float* yl, float* yr, std::int32_t i) {
  const __m128 y = _mm_cvtpd_ps(v);
  yl[i] = _mm_cvtss_f32(y);
  yr[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
}

// Section j of both cascades over the frames, as process runs it: a side
// that runs away is reset and its output silenced. y may be x.
void pairSection(BiquadCascade& left, BiquadCascade& right, std::int32_t j, const float* xl, const float* xr,
                 float* yl, float* yr, std::int32_t frames) {
  BiquadSection& l = left.current[j];
  BiquadSection& r = right.current[j];
  PairLanes lanes(l, r, left.target[j], right.target[j], frames);
  for (std::int32_t i = 0; i < frames; ++i) storePair(lanes.step(loadPair(xl, xr, i)), yl, yr, i);
  lanes.storeTo(l, r);
  for (auto [section, y] : {std::pair<BiquadSection*, float*>{&l, yl}, std::pair<BiquadSection*, float*>{&r, yr}}) {
    if (ranAway(section->s1, section->s2)) {
      section->s1 = 0.0;
      section->s2 = 0.0;
      for (std::int32_t i = 0; i < frames; ++i) y[i] = 0.0f;
    }
  }
}

// Sections j and j + 1 of both cascades in one pass, each frame's first
// output rounded to float and fed to the second as process passes it through
// its scratch signal. The two recursions do not wait for each other, so one
// fills the other's latency. The states and coefficients are written back
// only if neither section ran away on either side: then the pass is exactly
// what two passes give. Otherwise nothing is kept (y then holds no
// result) and false is returned. y must not be x.
bool pairTwoSections(BiquadCascade& left, BiquadCascade& right, std::int32_t j, const float* xl, const float* xr,
                     float* yl, float* yr, std::int32_t frames) {
  PairLanes first(left.current[j], right.current[j], left.target[j], right.target[j], frames);
  PairLanes second(left.current[j + 1], right.current[j + 1], left.target[j + 1], right.target[j + 1], frames);
  for (std::int32_t i = 0; i < frames; ++i) {
    const __m128d between = _mm_cvtps_pd(_mm_cvtpd_ps(first.step(loadPair(xl, xr, i))));
    storePair(second.step(between), yl, yr, i);
  }
  for (int lane = 0; lane < 2; ++lane) {
    if (first.ranAwayOn(lane) || second.ranAwayOn(lane)) return false;
  }
  first.storeTo(left.current[j], right.current[j]);
  second.storeTo(left.current[j + 1], right.current[j + 1]);
  return true;
}

}  // namespace
#endif

void BiquadCascade::processPair(BiquadCascade& left, BiquadCascade& right, const float* inLeft, float* outLeft,
                                const float* inRight, float* outRight, std::int32_t frames) {
#if defined(__SSE2__)
  if (left.count == right.count) {
    const std::int32_t count = left.count;
    const float* xl = inLeft;
    const float* xr = inRight;
    for (std::int32_t j = 0; j < count; j += 2) {
      const bool last = j + 2 >= count;
      if (j + 1 == count) {
        pairSection(left, right, j, xl, xr, outLeft, outRight, frames);
        break;
      }
      // Two sections write where their input is not, so that a pass that
      // ran away can be run again, section by section, from its input.
      const bool toOut = last && outLeft != xl && outRight != xr;
      float* yl = toOut ? outLeft : (xl == left.scratchA ? left.scratchB : left.scratchA);
      float* yr = toOut ? outRight : (xr == right.scratchA ? right.scratchB : right.scratchA);
      if (!pairTwoSections(left, right, j, xl, xr, yl, yr, frames)) {
        pairSection(left, right, j, xl, xr, yl, yr, frames);
        pairSection(left, right, j + 1, yl, yr, yl, yr, frames);
      }
      if (last && !toOut) {
        std::copy_n(yl, frames, outLeft);
        std::copy_n(yr, frames, outRight);
      }
      xl = yl;
      xr = yr;
    }
    return;
  }
#endif
  left.process(inLeft, outLeft, frames);
  right.process(inRight, outRight, frames);
}

}  // namespace vellamorn
