#include "devices/reverb.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/numeric.h"
#include "dsp/fast_math.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The float nearest 1/sqrt(2): the scale of the sparse orthogonal matrices.
constexpr float kHalfPowerScale = 0.70710677f;
// Degrees to radians as the panning has always used it (a float's pi / 180).
constexpr double kRadiansPerDegree = 0.01745329052209854;

// Line lengths relative to line 0, by room: mutually far from simple
// ratios, so the lines' resonances do not pile up.
constexpr float kRoomRatios[2][Reverb::kLines] = {
    {1.0f, 1.5811f, 2.2177f, 2.7207f},
    {1.0f, 1.4194f, 2.6223f, 2.2401f},
};

// The feedback matrices as signs, rows j = 0 ... 3, four entries k each, and
// their scales. 0-15 are orthogonal, so the network keeps its energy and the
// line gains alone set the decay; 16 and 17 leave the lines uncoupled (four
// combs, 17 with inverted feedback).
struct Matrix {
  const char* signs;
  float scale;
};
constexpr Matrix kMatrices[Reverb::kMatrixCount] = {
    {"+---" "-+--" "--+-" "---+", 0.5f},
    {"-+--" "--+-" "---+" "+---", 0.5f},
    {"--+-" "---+" "+---" "-+--", 0.5f},
    {"---+" "+---" "-+--" "--+-", 0.5f},
    {"-+--" "+---" "---+" "--+-", 0.5f},
    {"+---" "--+-" "-+--" "---+", 0.5f},
    {"--+-" "+---" "---+" "-+--", 0.5f},
    {"++-+" "-+++" "+++-" "+-++", 0.5f},
    {"0++0" "-00-" "+00-" "0+-0", kHalfPowerScale},
    {"0++0" "-00-" "0+-0" "+00-", kHalfPowerScale},
    {"+0+0" "0-0-" "+0-0" "0+0-", kHalfPowerScale},
    {"+0+0" "0-0-" "0+0-" "+0-0", kHalfPowerScale},
    {"++++" "-+-+" "--++" "+--+", 0.5f},
    {"++++" "+-+-" "++--" "+--+", 0.5f},
    {"+--+" "++--" "+-+-" "++++", 0.5f},
    {"+--+" "--++" "-+-+" "++++", 0.5f},
    {"+000" "0+00" "00+0" "000+", 1.0f},
    {"-000" "0-00" "00-0" "000-", 1.0f},
};

// Sound's speed, m/s, and the longest line the buffers are sized for, seconds.
constexpr float kSpeedOfSound = 330.0f;
constexpr float kLongestLineSeconds = 6.0f;

// How often the read-point modulation and the damping are refreshed, frames.
constexpr std::int32_t kModulationInterval = 16;

// A read offset's fraction moves on by the offset's step each frame and
// carries at most one whole sample, so a read point that wanders faster than
// a sample per frame (a deep, fast modulation of a large room, or the first
// swing from rest to the modulation's aim) leaves it above 1 or below 0 for a
// while. Weighted as it is, the read would extrapolate past its two samples
// with weights far above 1, and the network would feed that back until it
// blows up. Such a read takes the fraction's whole samples first: the two
// samples around the true read point, weighted by what is left. `whole` is
// reduced modulo the line, which the index mask applies anyway.
struct ReadSplit {
  std::int32_t whole;
  float fraction;
};
ReadSplit splitFraction(float fraction, std::int32_t lineSize) {
  if (!std::isfinite(fraction)) return {0, 0.0f};
  const float whole = std::floor(fraction);
  return {static_cast<std::int32_t>(std::fmod(whole, static_cast<float>(lineSize))), fraction - whole};
}

}  // namespace

Reverb::Reverb(const DeviceSetup& setup)
    : Processor(setup) {
  computePanning();
}

void Reverb::setParam(std::int32_t index, float value) {
  switch (index) {
    case kRoom:
      // Only two rooms exist; anything else takes the nearer one.
      room = wholePart(value);
      room = room < 0 ? 0 : (room > 1 ? 1 : room);
      computeLengths();
      computeDecay();
      reset = true;
      break;
    case kMatrix:
      matrix = wholePart(value);
      matrix = matrix < 0 ? 0 : (matrix >= kMatrixCount ? kMatrixCount - 1 : matrix);
      computeMatrix();
      reset = true;
      break;
    case kSize:
      size = value;
      computeLengths();
      computeDecay();
      reset = true;
      break;
    case kLowDecay:
      lowDecay = value;
      computeDecay();
      break;
    case kHighDecay:
      highDecay = value;
      computeDecay();
      break;
    case kModRate:
      modRate = value;
      break;
    case kModDepth:
      modDepth = value;
      break;
    case kInputAngle:
      inputAngle = value;
      computePanning();
      break;
    case kOutputAngle:
      outputAngle = value;
      computePanning();
      break;
    case kDryLevel:
      dryLevel = value;
      break;
    case kWetLevel:
      wetLevel = value;
      break;
    default:
      break;
  }
}

void Reverb::setSampleRate(float rate) {
  Device::setSampleRate(rate);
  // At least six seconds: room for the longest line of the largest size
  // computeLengths lets through.
  lineSize = static_cast<std::int32_t>(nextPow2(static_cast<std::uint32_t>(rate * kLongestLineSeconds)));
  lineMask = lineSize - 1;
  // init returns the lines of an earlier sizing before it allocates.
  for (SampleBuffer& line : lines) line.init(1, lineSize);
}

void Reverb::computeLengths() {
  // The longest line holds at most six seconds: sizes up to about 727 m in
  // room 0 and 755 m in room 1, above what patches ask for; larger sizes
  // take that one, and negative ones (or NaN) none.
  float longestRatio = 0.0f;
  for (const float ratio : kRoomRatios[room]) longestRatio = ratio > longestRatio ? ratio : longestRatio;
  const float largest = kLongestLineSeconds * kSpeedOfSound / longestRatio;
  const float sized = !(size >= 0.0f) ? 0.0f : (size > largest ? largest : size);
  longest = 0;
  for (std::int32_t i = 0; i < kLines; ++i) {
    lengths[i] = (sized / kSpeedOfSound) * (sampleRate() * kRoomRatios[room][i]);
    if (lengths[i] > static_cast<float>(longest)) longest = static_cast<std::int32_t>(lengths[i]);
  }
}

void Reverb::computeDecay() {
  // Halving times (about -6 dB) of the lows and the highs, seconds.
  const float tLow = static_cast<float>(-6.0 / (lowDecay + 0.01));
  const float tHigh = static_cast<float>(-6.0 / (highDecay + 0.01));
  for (std::int32_t i = 0; i < kLines; ++i) {
    const double seconds = static_cast<double>(lengths[i]) / sampleRate();
    lineGain[i] = static_cast<float>(std::pow(2.0, -seconds / tLow));
    const float gHigh = static_cast<float>(std::pow(2.0, -seconds / tHigh));
    highRatio[i] = gHigh / lineGain[i];
    // A one-pole whose coefficient 2r / (r + 1) scales the highs by r.
    dampCoef[i] = 2.0f * highRatio[i] / (highRatio[i] + 1.0f);
  }
}

void Reverb::computeMatrix() {
  const Matrix& m = kMatrices[matrix];
  for (std::int32_t j = 0; j < kLines; ++j) {
    for (std::int32_t k = 0; k < kLines; ++k) {
      const char s = m.signs[j * kLines + k];
      const float sign = s == '+' ? 1.0f : (s == '-' ? -1.0f : 0.0f);
      feedback[j][k] = sign * m.scale;
    }
  }
}

void Reverb::computePanning() {
  // The lines sit a quarter turn apart on a circle that each angle rotates.
  for (std::int32_t k = 0; k < kLines; ++k) {
    const double a = (90.0 * k + inputAngle) * kRadiansPerDegree;
    inLeft[k] = static_cast<float>(std::sin(a));
    inRight[k] = static_cast<float>(std::cos(a));
    const double b = (90.0 * k + outputAngle) * kRadiansPerDegree;
    outWeights[k][0] = static_cast<float>(0.5 * std::sin(b));
    outWeights[k][1] = static_cast<float>(0.5 * std::cos(b));
  }
}

void Reverb::updateModulation() {
  for (std::int32_t i = 0; i < kLines; ++i) {
    const float now = static_cast<float>(offsetWhole[i]) + offsetFrac[i];
    // Every line swings by line 0's length times the depth, a quarter cycle
    // apart.
    const double aim = std::sin(i * kPi * 0.5 + modPhase) * modDepth * lengths[0];
    offsetStep[i] = static_cast<float>((aim - now) * 0.0625);  // reach it in 16 frames
    // While a read point moves, open the low-pass by up to 1.7 times, so the
    // smearing does not also dull the sound.
    const float s2 = offsetStep[i] * offsetStep[i];
    const float e = (0.69999999f * s2 / (s2 + 9.9999997e-10f) + 1.0f) * highRatio[i];
    dampCoef[i] = 2.0f * e / (e + 1.0f);
  }
}

void Reverb::process(const BlockContext& /*context*/, SampleBuffer& in, SampleBuffer& out, ControlResolution /*res*/) {
  // The lines' arrays; null until the sample rate has sized them.
  float* const lineData[kLines] = {lines[0].data[0], lines[1].data[0], lines[2].data[0], lines[3].data[0]};
  if (reset) {
    writePos = (longest + 1) & lineMask;
    for (float* line : lineData) {
      if (line == nullptr) continue;
      // A line too long for the buffer is outside what the patches ask for;
      // the clearing still stays inside it.
      const std::int32_t last = longest + 2 < lineMask ? longest + 2 : lineMask;
      for (std::int32_t n = 0; n <= last; ++n) line[n] = 0.0f;
    }
    for (float& d : damping) d = 0.0f;
    reset = false;
  }
  for (std::int32_t i = 0; i < kLines; ++i) {
    readPos[i] = (writePos - static_cast<std::int32_t>(std::floor(lengths[i]))) & lineMask;
  }
  const float dryGain = dbToGain(dryLevel);
  const float wetGain = dbToGain(wetLevel);
  modStep = static_cast<float>(kTwoPi * modRate / sampleRate());

#if defined(__SSE2__)
  if (!plainLoop_) {
    runLanes(in, out, lineData, dryGain, wetGain);
    return;
  }
#endif
  runPlain(in, out, lineData, dryGain, wetGain);
}

void Reverb::runPlain(const SampleBuffer& in, SampleBuffer& out, float* const lineData[], float dryGain,
                      float wetGain) {
  for (std::int32_t n = 0; n < SampleBuffer::kBlockFrames; ++n) {
    const float l = in.data[0][n];
    const float r = in.data[1][n];
    if (n % kModulationInterval == 0) updateModulation();

    // Every tap is read before any line is written in this frame, so the
    // shortest loop is a line's full length.
    float tap[kLines];
    for (std::int32_t i = 0; i < kLines; ++i) {
      offsetFrac[i] = offsetFrac[i] + offsetStep[i];
      const std::int32_t d = offsetFrac[i] > 1.0f ? 1 : (offsetFrac[i] < 0.0f ? -1 : 0);
      offsetWhole[i] += d;
      offsetFrac[i] = offsetFrac[i] - static_cast<float>(d);
      std::int32_t x = readPos[i] + offsetWhole[i];
      float f = offsetFrac[i];
      if (f > 1.0f || f < 0.0f) {
        const ReadSplit split = splitFraction(f, lineSize);
        x += split.whole;
        f = split.fraction;
      }
      tap[i] = (1.0f - f) * lineData[i][x & lineMask] + f * lineData[i][(x + 1) & lineMask];
    }
    float left = 0.0f;
    float right = 0.0f;
    for (std::int32_t i = 0; i < kLines; ++i) {
      left = left + tap[i] * outWeights[i][0];
      right = right + tap[i] * outWeights[i][1];
    }
    for (std::int32_t k = 0; k < kLines; ++k) {
      float w = 0.0f;
      for (std::int32_t j = 0; j < kLines; ++j) w = w + tap[j] * feedback[j][k];
      w = w + l * inLeft[k] + r * inRight[k];
      damping[k] = damping[k] + (w - damping[k]) * dampCoef[k];
      lineData[k][writePos] = damping[k] * lineGain[k];
    }
    for (std::int32_t i = 0; i < kLines; ++i) readPos[i] = (readPos[i] + 1) & lineMask;
    writePos = (writePos + 1) & lineMask;

    out.data[0][n] = left * wetGain + l * dryGain;
    out.data[1][n] = right * wetGain + r * dryGain;

    modPhase = modPhase + modStep;
    if (modPhase > kTwoPi) modPhase = static_cast<float>(modPhase - kTwoPi);
  }
}

#if defined(__SSE2__)
// runPlain with line i in lane i: the offsets, taps, feedback sums, damping
// and writes of the four lines side by side, each lane doing exactly what
// runPlain does for its line, and the output sums taken lane by lane in
// runPlain's order. The modulation is updated every 16 frames as there.
void Reverb::runLanes(const SampleBuffer& in, SampleBuffer& out, float* const lineData[], float dryGain,
                      float wetGain) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 minusOne = _mm_set1_ps(-1.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128i mask = _mm_set1_epi32(lineMask);
  const __m128i oneInt = _mm_set1_epi32(1);
  __m128 feedbackRow[kLines];
  for (std::int32_t j = 0; j < kLines; ++j) feedbackRow[j] = _mm_loadu_ps(feedback[j]);
  const __m128 fromLeft = _mm_loadu_ps(inLeft);
  const __m128 fromRight = _mm_loadu_ps(inRight);
  const __m128 gain = _mm_loadu_ps(lineGain);
  const __m128 toLeft = _mm_setr_ps(outWeights[0][0], outWeights[1][0], outWeights[2][0], outWeights[3][0]);
  const __m128 toRight = _mm_setr_ps(outWeights[0][1], outWeights[1][1], outWeights[2][1], outWeights[3][1]);
  __m128i read = _mm_loadu_si128(reinterpret_cast<const __m128i*>(readPos));
  __m128 damp = _mm_loadu_ps(damping);
  alignas(16) std::int32_t at[kLines];
  alignas(16) std::int32_t next[kLines];
  alignas(16) float lane[kLines];
  for (std::int32_t start = 0; start < SampleBuffer::kBlockFrames; start += kModulationInterval) {
    updateModulation();
    __m128 frac = _mm_loadu_ps(offsetFrac);
    __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsetWhole));
    const __m128 step = _mm_loadu_ps(offsetStep);
    const __m128 coef = _mm_loadu_ps(dampCoef);
    // One frame: the lines move on, and the taps weighted for each side
    // come back for the output sums.
    const auto frame = [&](std::int32_t n, __m128& leftParts, __m128& rightParts) {
      const float l = in.data[0][n];
      const float r = in.data[1][n];
      // The offset moves on; past 1 or below 0 a whole sample is carried
      // (+1 and -1 as floats and as the masks' integers, +0 otherwise).
      frac = _mm_add_ps(frac, step);
      const __m128 above = _mm_cmpgt_ps(frac, one);
      const __m128 below = _mm_cmplt_ps(frac, zero);
      whole = _mm_sub_epi32(whole, _mm_castps_si128(above));
      whole = _mm_add_epi32(whole, _mm_castps_si128(below));
      frac = _mm_sub_ps(frac, _mm_or_ps(_mm_and_ps(above, one), _mm_and_ps(below, minusOne)));
      __m128i x = _mm_add_epi32(read, whole);
      // A fraction left outside [0, 1] is split as runPlain splits it.
      __m128 f = frac;
      const int outside = _mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(frac, one), _mm_cmplt_ps(frac, zero)));
      if (outside != 0) {
        alignas(16) float fractions[kLines];
        alignas(16) std::int32_t points[kLines];
        _mm_store_ps(fractions, frac);
        _mm_store_si128(reinterpret_cast<__m128i*>(points), x);
        for (std::int32_t k = 0; k < kLines; ++k) {
          if ((outside >> k & 1) == 0) continue;
          const ReadSplit split = splitFraction(fractions[k], lineSize);
          points[k] += split.whole;
          fractions[k] = split.fraction;
        }
        f = _mm_load_ps(fractions);
        x = _mm_load_si128(reinterpret_cast<const __m128i*>(points));
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(x, mask));
      _mm_store_si128(reinterpret_cast<__m128i*>(next), _mm_and_si128(_mm_add_epi32(x, oneInt), mask));
      const __m128 a = _mm_setr_ps(lineData[0][at[0]], lineData[1][at[1]], lineData[2][at[2]], lineData[3][at[3]]);
      const __m128 b =
          _mm_setr_ps(lineData[0][next[0]], lineData[1][next[1]], lineData[2][next[2]], lineData[3][next[3]]);
      const __m128 tap = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), a), _mm_mul_ps(f, b));
      leftParts = _mm_mul_ps(tap, toLeft);
      rightParts = _mm_mul_ps(tap, toRight);

      __m128 w = zero;
      w = _mm_add_ps(w, _mm_mul_ps(_mm_shuffle_ps(tap, tap, _MM_SHUFFLE(0, 0, 0, 0)), feedbackRow[0]));
      w = _mm_add_ps(w, _mm_mul_ps(_mm_shuffle_ps(tap, tap, _MM_SHUFFLE(1, 1, 1, 1)), feedbackRow[1]));
      w = _mm_add_ps(w, _mm_mul_ps(_mm_shuffle_ps(tap, tap, _MM_SHUFFLE(2, 2, 2, 2)), feedbackRow[2]));
      w = _mm_add_ps(w, _mm_mul_ps(_mm_shuffle_ps(tap, tap, _MM_SHUFFLE(3, 3, 3, 3)), feedbackRow[3]));
      w = _mm_add_ps(_mm_add_ps(w, _mm_mul_ps(_mm_set1_ps(l), fromLeft)), _mm_mul_ps(_mm_set1_ps(r), fromRight));
      damp = _mm_add_ps(damp, _mm_mul_ps(_mm_sub_ps(w, damp), coef));
      _mm_store_ps(lane, _mm_mul_ps(damp, gain));
      for (std::int32_t k = 0; k < kLines; ++k) lineData[k][writePos] = lane[k];
      read = _mm_and_si128(_mm_add_epi32(read, oneInt), mask);
      writePos = (writePos + 1) & lineMask;

      modPhase = modPhase + modStep;
      if (modPhase > kTwoPi) modPhase = static_cast<float>(modPhase - kTwoPi);
    };
    // Four frames, then their output sums side by side: after a transpose,
    // lane f of column i holds line i's part of frame f, and the columns are
    // added in line order from +0, as the plain loop sums each frame.
    const __m128 wet = _mm_set1_ps(wetGain);
    const __m128 dry = _mm_set1_ps(dryGain);
    for (std::int32_t n = start; n < start + kModulationInterval; n += 4) {
      __m128 l0, l1, l2, l3, r0, r1, r2, r3;
      frame(n, l0, r0);
      frame(n + 1, l1, r1);
      frame(n + 2, l2, r2);
      frame(n + 3, l3, r3);
      _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      const __m128 left = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(zero, l0), l1), l2), l3);
      const __m128 right = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(zero, r0), r1), r2), r3);
      _mm_storeu_ps(out.data[0] + n,
                    _mm_add_ps(_mm_mul_ps(left, wet), _mm_mul_ps(_mm_loadu_ps(in.data[0] + n), dry)));
      _mm_storeu_ps(out.data[1] + n,
                    _mm_add_ps(_mm_mul_ps(right, wet), _mm_mul_ps(_mm_loadu_ps(in.data[1] + n), dry)));
    }
    _mm_storeu_ps(offsetFrac, frac);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(offsetWhole), whole);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(readPos), read);
  _mm_storeu_ps(damping, damp);
}
#endif

void Reverb::state(StateArchive& archive) {
  Processor::state(archive);
  archive.value(room);
  archive.value(matrix);
  archive.value(size);
  archive.value(lowDecay);
  archive.value(highDecay);
  archive.value(inputAngle);
  archive.value(outputAngle);
  archive.value(modRate);
  archive.value(modDepth);
  archive.value(wetLevel);
  archive.value(dryLevel);
  archive.value(reset);
  archive.value(readPos);
  archive.value(writePos);
  archive.value(longest);
  archive.value(lengths);
  archive.value(feedback);
  archive.value(inLeft);
  archive.value(inRight);
  archive.value(outWeights);
  archive.value(damping);
  archive.value(lineGain);
  archive.value(highRatio);
  archive.value(dampCoef);
  archive.value(modPhase);
  archive.value(modStep);
  archive.value(offsetWhole);
  archive.value(offsetFrac);
  archive.value(offsetStep);
  archive.value(plainLoop_);
  // The rest of each line is written again before any read comes to it.
  std::int32_t window = archive.loading() ? 0 : reachWindow();
  archive.value(window);
  if (window <= 0 || window > lineSize) window = lineSize;
  for (SampleBuffer& l : lines) {
    if (l.data[0]) archive.ringWindow(l.data[0], lineMask, writePos, window);
  }
}

void Reverb::foreseeParam(std::int32_t index, float value) {
  if (index == kRoom || index == kMatrix || index == kSize) foreseenRestart_ = true;
  if (index == kModDepth) {
    const float depth = std::fabs(value);
    foreseenModDepth_ = std::isnan(value) || std::isnan(foreseenModDepth_) ? std::nanf("")
                                                                            : std::max(foreseenModDepth_, depth);
  }
}

std::int32_t Reverb::reachWindow() const {
  // A restart clears only the start of the lines and then reads behind it,
  // into whatever the rest holds.
  if (reset || foreseenRestart_) return 0;
  // A read point wanders up to line 0's length times the depth from its
  // line's end, a quarter cycle apart; where it stands now counts too.
  const float depth = std::max(std::fabs(modDepth), foreseenModDepth_);
  if (std::isnan(depth)) return 0;
  double wander = static_cast<double>(depth) * lengths[0];
  for (std::int32_t i = 0; i < kLines; ++i) {
    wander = std::max(wander, std::fabs(static_cast<double>(offsetWhole[i])) + 1.0);
  }
  wander += 2.0;  // a step's overshoot and the sample after the read point
  double shortest = lengths[0];
  for (const float length : lengths) shortest = std::min(shortest, static_cast<double>(length));
  // A read closer than a sample to its line's end would read what the line
  // held a whole ring ago.
  if (!(shortest - wander >= 2.0)) return 0;
  const double window = static_cast<double>(longest) + wander + 64.0;
  if (!(window < static_cast<double>(lineSize))) return 0;
  return static_cast<std::int32_t>(std::ceil(window));
}

}  // namespace vellamorn
