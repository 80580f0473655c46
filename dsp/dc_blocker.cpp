/*
 * High-pass filters each channel of a buffer in place: a per-channel state follows the input, and
 * each output is the input minus the state before the state moves. init sets the cutoff that
 * setSampleRate turns into the coefficient, so it must be called first. The states carry over from
 * one call to the next.
 */
#include "dsp/dc_blocker.h"

#include <numbers>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vellamorn {

void DcBlocker::init() {
  state[0] = state[1] = 0.0f;
  coefficient = 0.0f;
  cutoff = 5.0f;
}

void DcBlocker::reset() { state[0] = state[1] = 0.0f; }

void DcBlocker::setSampleRate(float rate) {
  coefficient = static_cast<float>(std::numbers::pi * 2.0 * (cutoff / rate));
}

void DcBlocker::process(SampleBuffer& buffer, std::uint32_t& denormalNoise) {
  buffer.addDenormalNoise(denormalNoise);
#if defined(__SSE2__)
  // Only a stereo buffer takes the vector path; any other channel count runs the plain loop.
  if (buffer.channels != 2) {
    filterPlain(buffer);
    return;
  }
  // Lane 0 is the left channel, lane 1 the right; lanes 2 and 3 carry
  // values nobody reads. Each step depends on the last, so the two sides
  // together cost what one did alone.
  float* left = buffer.data[0];
  float* right = buffer.data[1];
  const __m128 k = _mm_set1_ps(coefficient);
  __m128 s = _mm_setr_ps(state[0], state[1], 0.0f, 0.0f);
  const auto step = [&](__m128 in) {
    // out = in - s, then s += k * out; the plain loop's in - s is the same value, so each lane
    // matches filterPlain bit for bit.
    const __m128 out = _mm_sub_ps(in, s);
    s = _mm_add_ps(s, _mm_mul_ps(k, out));
    return out;
  };
  int j = 0;
  for (; j + 4 <= buffer.frames; j += 4) {
    const __m128 l = _mm_loadu_ps(left + j);
    const __m128 r = _mm_loadu_ps(right + j);
    const __m128 frames01 = _mm_unpacklo_ps(l, r);  // L0 R0 L1 R1
    const __m128 frames23 = _mm_unpackhi_ps(l, r);  // L2 R2 L3 R3
    const __m128 out0 = step(frames01);
    const __m128 out1 = step(_mm_movehl_ps(frames01, frames01));
    const __m128 out2 = step(frames23);
    const __m128 out3 = step(_mm_movehl_ps(frames23, frames23));
    const __m128 out01 = _mm_movelh_ps(out0, out1);
    const __m128 out23 = _mm_movelh_ps(out2, out3);
    // Shuffle (2,0,2,0) takes lanes 0 and 2 of out01 and out23, which are L0 L1 L2 L3; (3,1,3,1)
    // takes R0 R1 R2 R3.
    _mm_storeu_ps(left + j, _mm_shuffle_ps(out01, out23, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + j, _mm_shuffle_ps(out01, out23, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; j < buffer.frames; ++j) {
    // _mm_load_ss zeroes the upper lanes, so a tail frame enters as L R 0 0, and the right result
    // is broadcast from lane 1 before it is stored.
    const __m128 out = step(_mm_unpacklo_ps(_mm_load_ss(left + j), _mm_load_ss(right + j)));
    _mm_store_ss(left + j, out);
    _mm_store_ss(right + j, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, s);
  state[0] = lanes[0];
  state[1] = lanes[1];
#else
  filterPlain(buffer);
#endif
}

void DcBlocker::processPlain(SampleBuffer& buffer, std::uint32_t& denormalNoise) {
  buffer.addDenormalNoisePlain(denormalNoise);
  filterPlain(buffer);
}

void DcBlocker::filterPlain(SampleBuffer& buffer) {
  for (int c = 0; c < buffer.channels; ++c) {
    float s = state[c];
    float* x = buffer.data[c];
    for (int j = 0; j < buffer.frames; ++j) {
      const float in = x[j];
      x[j] = in - s;
      // With k about 0.000712, a step of the input from 0 to 1 gives output 1 and moves s to
      // 0.000712, so the output decays towards 0.
      s = s + coefficient * (in - s);
    }
    state[c] = s;
  }
}

}  // namespace vellamorn
