#include "dsp/stage_chain.h"

#include "dsp/fast_math.h"
#include "dsp/random.h"
#include "core/numeric.h"

namespace vellamorn {

namespace {

// Every operation but `pass` starts from a copy of its input in its own
// spectrum, changes only magnitudes (phases travel unchanged) and returns
// that spectrum. a0 is the first bin the operation touches (or a seed), a1 a
// level in dB, a divisor or a slope; no operation reads a2.
using Operation = Spectrum* (*)(Spectrum* in, Spectrum* out, float a0, float a1, float a2);

std::int32_t truncated(float value) { return wholePart(value); }

// The first bin an operation touches; a negative start counts from bin 0.
std::int32_t startBin(float a0) {
  const std::int32_t start = truncated(a0);
  return start < 0 ? 0 : start;
}

Spectrum* copied(const Spectrum* in, Spectrum* out) {
  in->copyTo(*out);
  return out;
}

// Adds gain / c to every `stride`-th bin from `start`, with c the harmonic
// number relative to start (1, 1 + stride, 1 + 2 stride, ...): a sawtooth's
// 1/n series for stride 1, a square's odd series for stride 2.
Spectrum* addSeries(Spectrum* in, Spectrum* out, float a0, float a1, std::int32_t stride) {
  copied(in, out);
  const float gain = dbToGain(a1);
  float divisor = 1.0f;
  for (std::int32_t i = startBin(a0); i < out->count; i += stride) {
    out->magnitude[i] += (1.0f / divisor) * gain;
    divisor += static_cast<float>(stride);
  }
  return out;
}

Spectrum* pass(Spectrum* in, Spectrum* /*out*/, float, float, float) { return in; }

Spectrum* harmonicSeries(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  return addSeries(in, out, a0, a1, 1);
}

Spectrum* oddSeries(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  return addSeries(in, out, a0, a1, 2);
}

Spectrum* thirdSeries(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  return addSeries(in, out, a0, a1, 3);
}

Spectrum* single(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  copied(in, out);
  const std::int32_t bin = startBin(a0);
  if (bin < out->count) out->magnitude[bin] += dbToGain(a1);
  return out;
}

Spectrum* keepEvery(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  copied(in, out);
  const std::int32_t start = startBin(a0);
  const std::int32_t b = truncated(a1);
  if (b <= 0) return out;  // no period: nothing to pick
  for (std::int32_t i = start; i < out->count; ++i) {
    if ((i - start) % b != 0) out->magnitude[i] = 0.0;
  }
  return out;
}

Spectrum* dropEvery(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  copied(in, out);
  const std::int32_t start = startBin(a0);
  const std::int32_t b = truncated(a1);
  if (b <= 0) return out;  // no period: nothing to drop
  for (std::int32_t i = start; i < out->count; ++i) {
    if ((i - start) % b == 0) out->magnitude[i] = 0.0;
  }
  return out;
}

Spectrum* randomScale(Spectrum* in, Spectrum* out, float a0, float, float) {
  copied(in, out);
  std::uint32_t state = randomSeed(truncated(a0));
  for (std::int32_t i = 0; i < out->count; ++i) out->magnitude[i] *= drawUnipolar(state);
  return out;
}

// Each bin is moved by a random level between 0 and a1 dB.
Spectrum* randomLevel(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  copied(in, out);
  std::uint32_t state = randomSeed(truncated(a0));
  for (std::int32_t i = 0; i < out->count; ++i) out->magnitude[i] *= dbToGain(drawUnipolar(state) * a1);
  return out;
}

// a1 dB per octave above bin `start`, which keeps its level.
Spectrum* tilt(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  copied(in, out);
  const std::int32_t start = startBin(a0);
  const auto reference = static_cast<float>(log2d(start + 1));
  for (std::int32_t i = start; i < out->count; ++i) {
    const auto db = static_cast<float>((log2d(i + 1) - reference) * a1);
    out->magnitude[i] *= dbToGain(db);
  }
  return out;
}

Spectrum* raise(Spectrum* in, Spectrum* out, float a0, float a1, float) {
  copied(in, out);
  const float gain = dbToGain(a1);
  for (std::int32_t i = startBin(a0); i < out->count; ++i) out->magnitude[i] += gain;
  return out;
}

// Indexed by the patch's operation numbers.
constexpr Operation kOperations[StageChain::kOperationCount] = {
    pass, harmonicSeries, oddSeries, thirdSeries, single, keepEvery,
    dropEvery, randomScale, randomLevel, tilt, raise,
};

}  // namespace

void StageChain::init(std::int32_t bins) {
  base.init(bins);
  for (Spectrum& spectrum : out) spectrum.init(bins);
}

void StageChain::setStageValue(std::int32_t k, float value) {
  const std::int32_t stage = k / kValuesPerStage;
  const std::int32_t field = k % kValuesPerStage;
  if (field == 0) {
    op[stage] = truncated(value);
  } else {
    arg[stage][field - 1] = value;
  }
}

Spectrum* StageChain::run() {
  Spectrum* current = &base;
  for (std::int32_t s = 0; s < kStages; ++s) {
    // An operation number the table does not have passes, like 0.
    const Operation operation = (op[s] >= 0 && op[s] < kOperationCount) ? kOperations[op[s]] : pass;
    current = operation(current, &out[s], arg[s][0], arg[s][1], arg[s][2]);
  }
  return current;
}

}  // namespace vellamorn
