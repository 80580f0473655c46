#include "dsp/interp_table.h"

#include <cstdint>

#include "dsp/fir_design.h"
#include "core/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellamorn {

InterpTable::~InterpTable() { freeBlock(block_); }

void InterpTable::build(std::int32_t tapCount, std::int32_t phaseCount) {
  taps = tapCount;
  phases = phaseCount;

  // Pass band to 0.45 and stop band from 0.775 of the table's own rate,
  // expressed at the prototype's rate, which is `phases` times higher.
  FirDesign prototype{};
  const std::int32_t length = tapCount * phaseCount - 1;
  prototype.designLowpass(
      length, 2, static_cast<float>(0.45 / phaseCount), static_cast<float>(0.325 / phaseCount),
      -85.0f, 0.08f);

  freeBlock(block_);
  block_ = nullptr;
  rows = nullptr;
  block_ = allocZeroed(static_cast<std::size_t>(tapCount * phaseCount * 8 + 64));
  rows = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(block_) & ~std::uintptr_t{15}) + 16);

  // Tap t of phase i is p[i + phases * t]; every phase is normalised to unit
  // sum before any difference is taken, so the differences run between
  // normalised phases (and from the last tap of phase 63 to the zero pad).
  float* p = prototype.coefF;
  for (std::int32_t i = 0; i < phaseCount; ++i) {
    float sum = 0.0f;
    for (std::int32_t t = 0; t < tapCount; ++t) sum += p[i + phaseCount * t];
    for (std::int32_t t = 0; t < tapCount; ++t) p[i + phaseCount * t] = p[i + phaseCount * t] / sum;
  }
  for (std::int32_t i = 0; i < phaseCount; ++i) {
    float* out = rows + i * 2 * tapCount;
    for (std::int32_t g = 0; g < tapCount / 4; ++g) {
      for (std::int32_t m = 0; m < 4; ++m) {
        const std::int32_t at = i + phaseCount * (tapCount - 1 - 4 * g - m);
        out[8 * g + m] = p[at];
        out[8 * g + 4 + m] = p[at + 1] - p[at];
      }
    }
  }
}

void InterpTable::addReadsPlain(const float* samples, const double* positions, std::int32_t count,
                                float* out) const {
  for (std::int32_t i = 0; i < count; ++i) out[i] += readPlain(samples, positions[i]);
}

#if defined(__SSE2__)
namespace {

// The group sums of one read, as in read: lane m holds tap m of every group.
template <std::int32_t Groups>
__m128 groupSums(const float* window, const float* coefficients, float frac, std::int32_t groups) {
  const std::int32_t count = Groups > 0 ? Groups : groups;
  const __m128 fraction = _mm_set1_ps(frac);
  __m128 acc = _mm_setzero_ps();
  for (std::int32_t g = 0; g < count; ++g) {
    const __m128 coef = _mm_add_ps(_mm_load_ps(coefficients + 8 * g),
                                   _mm_mul_ps(fraction, _mm_load_ps(coefficients + 8 * g + 4)));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(window + 4 * g), coef));
  }
  return acc;
}

// Four reads: tapAt's decoding in lanes (the same truncations, conversions
// and products per position), each position's group sums as in read, then
// a transpose so that read's final ((lane 0 + lane 3) + lane 2) + lane 1
// runs down the four positions at once.
template <std::int32_t Groups>
void addFour(const InterpTable& table, const float* samples, const double* positions, float* out) {
  const __m128d p01 = _mm_loadu_pd(positions);
  const __m128d p23 = _mm_loadu_pd(positions + 2);
  const __m128i c01 = _mm_cvttpd_epi32(p01);
  const __m128i c23 = _mm_cvttpd_epi32(p23);
  const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(c01))),
                                 _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(c23))));
  const __m128 d = _mm_mul_ps(_mm_set1_ps(static_cast<float>(table.phases)), f);
  const __m128i phase = _mm_cvttps_epi32(d);
  alignas(16) std::int32_t c[4];
  alignas(16) std::int32_t ph[4];
  alignas(16) float frac[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_unpacklo_epi64(c01, c23));
  _mm_store_si128(reinterpret_cast<__m128i*>(ph), phase);
  _mm_store_ps(frac, _mm_sub_ps(d, _mm_cvtepi32_ps(phase)));
  const std::int32_t groups = table.taps / 4;
  const float* start = samples - table.taps / 2 + 1;
  __m128 a0 = groupSums<Groups>(start + c[0], table.row(ph[0]), frac[0], groups);
  __m128 a1 = groupSums<Groups>(start + c[1], table.row(ph[1]), frac[1], groups);
  __m128 a2 = groupSums<Groups>(start + c[2], table.row(ph[2]), frac[2], groups);
  __m128 a3 = groupSums<Groups>(start + c[3], table.row(ph[3]), frac[3], groups);
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a3), a2), a1);
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), sum));
}

}  // namespace

void InterpTable::addReads(const float* samples, const double* positions, std::int32_t count, float* out) const {
  std::int32_t i = 0;
  if (taps == 12) {
    for (; i + 4 <= count; i += 4) addFour<3>(*this, samples, positions + i, out + i);
  } else {
    for (; i + 4 <= count; i += 4) addFour<0>(*this, samples, positions + i, out + i);
  }
  for (; i < count; ++i) out[i] += read(samples, positions[i]);
}
#else
void InterpTable::addReads(const float* samples, const double* positions, std::int32_t count, float* out) const {
  addReadsPlain(samples, positions, count, out);
}
#endif

}  // namespace vellamorn
