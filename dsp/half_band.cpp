#include "dsp/half_band.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/fast_math.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

// Adds terms until and including the first whose magnitude is not above
// 1e-100; the q-series below converge very fast for q well below 1.
template <class Term>
double sumSeries(int first, Term term) {
  double sum = 0.0;
  for (int m = first;; ++m) {
    const double t = term(m);
    sum += t;
    if (!(std::fabs(t) > 1e-100)) break;
  }
  return sum;
}

// One first-order all-pass section: out = coef * (in - lastOut) + lastIn.
inline float allPass(float v, float c, float& lastIn, float& lastOut) {
  const float old = lastIn;
  lastIn = v;
  v = (v - lastOut) * c + old;
  lastOut = v;
  return v;
}

#if defined(__SSE2__)
// Four lanes: left path A, left path B, right path A, right path B. Pair p
// holds sections 2p (path A) and 2p + 1 (path B) of both channels, so a
// vector of pair p runs each lane's section exactly as allPass does: the
// same subtraction, product and sum in single precision, no fused step. The
// states stay in registers for the whole block instead of going through
// memory every frame. `feed(j)` gives frame j's four lane inputs, `take(j,
// v)` writes its outputs.
template <int kPairs>
struct Lanes {
  __m128 c[kPairs];
  __m128 xs[kPairs];
  __m128 ys[kPairs];

  explicit Lanes(const HalfBand& h) {
    for (int p = 0; p < kPairs; ++p) {
      const int a = 2 * p;
      const int b = 2 * p + 1;
      c[p] = _mm_setr_ps(h.coef[a], h.coef[b], h.coef[a], h.coef[b]);
      xs[p] = _mm_setr_ps(h.x[0][a], h.x[0][b], h.x[1][a], h.x[1][b]);
      ys[p] = _mm_setr_ps(h.y[0][a], h.y[0][b], h.y[1][a], h.y[1][b]);
    }
  }

  // One frame through every pair of sections.
  __m128 run(__m128 v) {
    for (int p = 0; p < kPairs; ++p) {
      const __m128 old = xs[p];
      xs[p] = v;
      v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, ys[p]), c[p]), old);
      ys[p] = v;
    }
    return v;
  }

  void storeTo(HalfBand& h) const {
    for (int p = 0; p < kPairs; ++p) {
      alignas(16) float xv[4];
      alignas(16) float yv[4];
      _mm_store_ps(xv, xs[p]);
      _mm_store_ps(yv, ys[p]);
      const int a = 2 * p;
      const int b = 2 * p + 1;
      h.x[0][a] = xv[0];
      h.x[0][b] = xv[1];
      h.x[1][a] = xv[2];
      h.x[1][b] = xv[3];
      h.y[0][a] = yv[0];
      h.y[0][b] = yv[1];
      h.y[1][a] = yv[2];
      h.y[1][b] = yv[3];
    }
  }
};

template <int kPairs, class Feed, class Take>
void runLanes(HalfBand& h, int frames, Feed feed, Take take) {
  Lanes<kPairs> lanes(h);
  for (int j = 0; j < frames; ++j) take(j, lanes.run(feed(j)));
  lanes.storeTo(h);
}

// A downsampler's four lanes from two input frames of both channels: the
// odd frame enters path A, the even one path B.
inline __m128 downsampleFeed(const float* left, const float* right, int j) {
  const __m128 pairs = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(left + 2 * j)),
                                    reinterpret_cast<const __m64*>(right + 2 * j));
  return _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1));
}

// 0.5 * (a + b) per channel, in both lanes of its pair (b + a is the same
// sum): left, left, right, right.
inline __m128 downsampleSums(__m128 v) {
  return _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1))));
}

// `between` holds the second filter's noise on entry (added to zeros):
// each frame the first filter makes is added to its noise in place, as the
// second filter's upsample would add it, and goes on to the second.
template <int kPairs>
void runTwoUpsamplers(HalfBand& first, HalfBand& second, const SampleBuffer& input, SampleBuffer& between,
                      SampleBuffer& output) {
  Lanes<kPairs> one(first);
  Lanes<kPairs> two(second);
  const float* left = input.data[0];
  const float* right = input.data[1];
  float* midLeft = between.data[0];
  float* midRight = between.data[1];
  float* outLeft = output.data[0];
  float* outRight = output.data[1];
  for (int j = 0; j < input.frames; ++j) {
    // Left even, left odd, right even, right odd.
    const __m128 made = one.run(_mm_setr_ps(left[j], left[j], right[j], right[j]));
    const __m128 noise = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(midLeft + 2 * j)),
                                      reinterpret_cast<const __m64*>(midRight + 2 * j));
    const __m128 mid = _mm_add_ps(made, noise);
    _mm_storel_pi(reinterpret_cast<__m64*>(midLeft + 2 * j), mid);
    _mm_storeh_pi(reinterpret_cast<__m64*>(midRight + 2 * j), mid);
    const __m128 even = two.run(_mm_shuffle_ps(mid, mid, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128 odd = two.run(_mm_shuffle_ps(mid, mid, _MM_SHUFFLE(3, 3, 1, 1)));
    _mm_storel_pi(reinterpret_cast<__m64*>(outLeft + 4 * j), even);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outRight + 4 * j), even);
    _mm_storel_pi(reinterpret_cast<__m64*>(outLeft + 4 * j + 2), odd);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outRight + 4 * j + 2), odd);
  }
  one.storeTo(first);
  two.storeTo(second);
}

template <int kPairs>
void runTwoDownsamplers(HalfBand& first, HalfBand& second, const SampleBuffer& input, SampleBuffer& between,
                        SampleBuffer& output) {
  Lanes<kPairs> one(first);
  Lanes<kPairs> two(second);
  const float* left = input.data[0];
  const float* right = input.data[1];
  float* midLeft = between.data[0];
  float* midRight = between.data[1];
  float* outLeft = output.data[0];
  float* outRight = output.data[1];
  for (int j = 0; j < output.frames; ++j) {
    const __m128 even = downsampleSums(one.run(downsampleFeed(left, right, 2 * j)));
    const __m128 odd = downsampleSums(one.run(downsampleFeed(left, right, 2 * j + 1)));
    midLeft[2 * j] = _mm_cvtss_f32(even);
    midRight[2 * j] = _mm_cvtss_f32(_mm_movehl_ps(even, even));
    midLeft[2 * j + 1] = _mm_cvtss_f32(odd);
    midRight[2 * j + 1] = _mm_cvtss_f32(_mm_movehl_ps(odd, odd));
    // The second filter's lanes straight from the first's sums: left odd,
    // left even, right odd, right even.
    const __m128 mixed = _mm_shuffle_ps(odd, even, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 sums = downsampleSums(two.run(_mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(3, 1, 2, 0))));
    outLeft[j] = _mm_cvtss_f32(sums);
    outRight[j] = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
  }
  one.storeTo(first);
  two.storeTo(second);
}

// The most pairs of sections the lane forms are built for.
constexpr int kMostLanePairs = 10;

// Calls run(std::integral_constant<int, P>{}) with P = pairs, for 1 to
// kMostLanePairs pairs; false for any other count.
template <int P = 1, class Run>
bool forPairCount([[maybe_unused]] int pairs, [[maybe_unused]] Run run) {
  if constexpr (P > kMostLanePairs) {
    return false;
  } else {
    if (pairs != P) return forPairCount<P + 1>(pairs, run);
    run(std::integral_constant<int, P>{});
    return true;
  }
}

// runLanes for the section count in use; false for none.
template <class Feed, class Take>
bool runLanesFor(HalfBand& h, int frames, Feed feed, Take take) {
  return forPairCount(h.count / 2, [&](auto pairs) { runLanes<decltype(pairs)::value>(h, frames, feed, take); });
}
#endif

}  // namespace

void HalfBand::design(double transition, double stopbandDb) {
  // Elliptic half-band design: the selectivity k and nome q of the filter,
  // the order needed for the attenuation, then each all-pass coefficient from
  // the theta-function series of its pole.
  const double k = std::pow(std::tan((kPi - 2.0 * transition) / 4.0), 2.0);
  const double s = std::sqrt(std::sqrt(1.0 - k * k));
  const double e = 0.5 * (1.0 - s) / (1.0 + s);
  const double e4 = e * e * e * e;
  const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
  const double g = dbToGain(static_cast<float>(stopbandDb));
  const double a = g * g / (1.0 - g * g);
  int order = static_cast<int>(std::ceil(std::log(a * a / 16.0) / std::log(q)));
  if (order % 2 == 0) ++order;
  if (order == 1) order = 3;
  count = std::min((order - 1) / 2, kMaxSections);

  for (int i = 0; i < count; ++i) {
    const int c = i + 1;
    const double num = sumSeries(0, [&](int m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      return sign * std::pow(q, m * (m + 1)) * std::sin((2 * m + 1) * c * kPi / order);
    });
    const double den = sumSeries(1, [&](int m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      return sign * std::pow(q, m * m) * std::cos(2 * m * c * kPi / order);
    });
    const double w = 2.0 * std::pow(q, 0.25) * num / (2.0 * den + 1.0);
    const double u = w * w;
    const double xx = std::sqrt((1.0 - k * u) * (1.0 - u / k)) / (1.0 + u);
    coef[i] = static_cast<float>((1.0 - xx) / (1.0 + xx));
  }
}

void HalfBand::reset() {
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < kMaxSections; ++i) {
      x[ch][i] = 0.0f;
      y[ch][i] = 0.0f;
    }
  }
}

void HalfBand::upsample(SampleBuffer& input, SampleBuffer& output, std::uint32_t& denormalNoise) {
#if defined(__SSE2__)
  if (input.channels >= 2 && count % 2 == 0) {
    input.addDenormalNoise(denormalNoise);
    const float* left = input.data[0];
    const float* right = input.data[1];
    float* outLeft = output.data[0];
    float* outRight = output.data[1];
    // Each channel's sample enters both of its paths; path A gives the even
    // output frame, path B the odd one.
    const auto feed = [&](int j) { return _mm_setr_ps(left[j], left[j], right[j], right[j]); };
    const auto take = [&](int j, __m128 v) {
      _mm_storel_pi(reinterpret_cast<__m64*>(outLeft + 2 * j), v);
      _mm_storeh_pi(reinterpret_cast<__m64*>(outRight + 2 * j), v);
    };
    if (runLanesFor(*this, input.frames, feed, take)) return;
  }
#endif
  upsamplePlain(input, output, denormalNoise);
}

void HalfBand::downsample(const SampleBuffer& input, SampleBuffer& output) {
#if defined(__SSE2__)
  if (input.channels >= 2 && count % 2 == 0) {
    const float* left = input.data[0];
    const float* right = input.data[1];
    float* outLeft = output.data[0];
    float* outRight = output.data[1];
    const auto feed = [&](int j) { return downsampleFeed(left, right, j); };
    const auto take = [&](int j, __m128 v) {
      const __m128 sums = downsampleSums(v);
      outLeft[j] = _mm_cvtss_f32(sums);
      outRight[j] = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
    };
    if (runLanesFor(*this, output.frames, feed, take)) return;
  }
#endif
  downsamplePlain(input, output);
}

void HalfBand::upsampleTwice(HalfBand& first, HalfBand& second, SampleBuffer& input, SampleBuffer& between,
                             SampleBuffer& output, std::uint32_t& denormalNoise) {
#if defined(__SSE2__)
  if (input.channels >= 2 && between.channels >= 2 && output.channels >= 2 && first.count == second.count &&
      first.count >= 2 && first.count % 2 == 0 && first.count / 2 <= kMostLanePairs &&
      between.frames == 2 * input.frames && output.frames >= 2 * between.frames) {
    // The generator's draws in the order of the two calls: the first's on
    // its input, then the second's on `between`, here onto zeros, which
    // leaves each draw's value itself (+0 plus a draw is the draw).
    input.addDenormalNoise(denormalNoise);
    between.clear();
    between.addDenormalNoise(denormalNoise);
    forPairCount(first.count / 2, [&](auto pairs) {
      runTwoUpsamplers<decltype(pairs)::value>(first, second, input, between, output);
    });
    return;
  }
#endif
  first.upsample(input, between, denormalNoise);
  second.upsample(between, output, denormalNoise);
}

void HalfBand::downsampleTwice(HalfBand& first, HalfBand& second, const SampleBuffer& input, SampleBuffer& between,
                               SampleBuffer& output) {
#if defined(__SSE2__)
  if (input.channels >= 2 && between.channels >= 2 && output.channels >= 2 && first.count == second.count &&
      first.count % 2 == 0 && between.frames == 2 * output.frames) {
    const bool ran = forPairCount(first.count / 2, [&](auto pairs) {
      runTwoDownsamplers<decltype(pairs)::value>(first, second, input, between, output);
    });
    if (ran) return;
  }
#endif
  first.downsample(input, between);
  second.downsample(between, output);
}

// Both channels advance together, frame by frame: each section's recursion
// waits on its own previous output, and the other channel's independent
// recursion fills that wait.
void HalfBand::upsamplePlain(SampleBuffer& input, SampleBuffer& output, std::uint32_t& denormalNoise) {
  input.addDenormalNoise(denormalNoise);
  const int channels = std::min(input.channels, 2);
  const int pairs = count / 2;
  const bool odd = count % 2 != 0;
  for (int j = 0; j < input.frames; ++j) {
    for (int ch = 0; ch < channels; ++ch) {
      float* xs = x[ch];
      float* ys = y[ch];
      float a = input.data[ch][j];
      float b = a;
      for (int p = 0; p < pairs; ++p) {
        a = allPass(a, coef[2 * p], xs[2 * p], ys[2 * p]);
        b = allPass(b, coef[2 * p + 1], xs[2 * p + 1], ys[2 * p + 1]);
      }
      if (odd) a = allPass(a, coef[count - 1], xs[count - 1], ys[count - 1]);
      output.data[ch][2 * j] = a;
      output.data[ch][2 * j + 1] = b;
    }
  }
}

void HalfBand::downsamplePlain(const SampleBuffer& input, SampleBuffer& output) {
  const int channels = std::min(input.channels, 2);
  const int pairs = count / 2;
  const bool odd = count % 2 != 0;
  for (int j = 0; j < output.frames; ++j) {
    for (int ch = 0; ch < channels; ++ch) {
      float* xs = x[ch];
      float* ys = y[ch];
      float a = input.data[ch][2 * j + 1];
      float b = input.data[ch][2 * j];
      for (int p = 0; p < pairs; ++p) {
        a = allPass(a, coef[2 * p], xs[2 * p], ys[2 * p]);
        b = allPass(b, coef[2 * p + 1], xs[2 * p + 1], ys[2 * p + 1]);
      }
      if (odd) a = allPass(a, coef[count - 1], xs[count - 1], ys[count - 1]);
      output.data[ch][j] = 0.5f * (a + b);
    }
  }
}

}  // namespace vellamorn
