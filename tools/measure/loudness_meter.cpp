/*
 * Measures loudness with libebur128: one state for the whole song is made at construction, and one
 * state per span is made on that span's first add. Each add feeds the same frames to both. The
 * queries read the states back as LUFS or dBTP. A state that fails or is absent gives NaN, and a
 * span with no state gives -infinity. Without the library every method is a stub that measures
 * nothing.
 */
#include "core/audio_format.h"
#include "tools/measure/loudness_meter.h"

#include <cmath>
#include <limits>
#include <vector>

#if VELLAMORN_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace vellamorn {

namespace {
// NaN means "not measured", kept apart from -infinity, which means silence.
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();
}  // namespace

#if VELLAMORN_HAVE_EBUR128

namespace {
constexpr unsigned kChannels = kOutputChannels;
constexpr unsigned long kRate = kSampleRateHz;

// The histogram mode keeps gating blocks in fixed bins instead of a growing
// list, so measuring allocates nothing once a state exists.
ebur128_state* newState(int extraMode) {
  // ebur128_init returns null on failure, so every use below checks the pointer first.
  return ebur128_init(kChannels, kRate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | extraMode);
}

// The larger true peak of the two sides in dBTP (4x oversampled), or NaN.
double truePeakOf(ebur128_state* state) {
  if (!state) return kNotMeasured;
  double peak = 0.0;
  for (unsigned c = 0; c < kChannels; ++c) {
    double side = 0.0;
    // A failure on either channel makes the whole peak NaN rather than a one-sided figure.
    if (ebur128_true_peak(state, c, &side) != EBUR128_SUCCESS) return kNotMeasured;
    peak = std::fmax(peak, side);
  }
  // Converts linear amplitude to decibels: a peak of 1.0 gives 0 dBTP and 0.5 gives about -6.02. A
  // zero peak gives -infinity.
  return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double globalLoudness(ebur128_state* state) {
  double lufs = -std::numeric_limits<double>::infinity();
  // lufs keeps its -infinity start only when the library succeeds without writing it; a failure
  // returns NaN instead.
  if (!state || ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS) return kNotMeasured;
  return lufs;
}
}  // namespace

struct LoudnessMeter::States {
  ebur128_state* whole = nullptr;
  // Made on a span's first block, so spans that never play cost nothing.
  std::vector<ebur128_state*> spans;

  // ebur128_destroy takes the pointer's address and clears it, hence the reference loop.
  ~States() {
    if (whole) ebur128_destroy(&whole);
    for (ebur128_state*& state : spans) {
      if (state) ebur128_destroy(&state);
    }
  }
};

// If creating the whole-song state fails, it stays null: add skips it and integrated and
// truePeakDb report NaN.
LoudnessMeter::LoudnessMeter(int spans) : states_(std::make_unique<States>()) {
  states_->whole = newState(EBUR128_MODE_TRUE_PEAK);
  // Span indices must lie in [0, spans); no call checks them.
  states_->spans.assign(static_cast<std::size_t>(spans), nullptr);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::available() { return true; }

void LoudnessMeter::add(int span, const std::int16_t* pcm, int frames) {
  if (states_->whole) ebur128_add_frames_short(states_->whole, pcm, static_cast<size_t>(frames));
  // A reference, so that a state made here is stored in the vector. If creation fails, the slot
  // stays null and the next add tries again.
  ebur128_state*& state = states_->spans[static_cast<std::size_t>(span)];
  if (!state) state = newState(EBUR128_MODE_TRUE_PEAK);
  if (state) ebur128_add_frames_short(state, pcm, static_cast<size_t>(frames));
}

void LoudnessMeter::add(int span, const float* samples, int frames) {
  if (states_->whole) ebur128_add_frames_float(states_->whole, samples, static_cast<size_t>(frames));
  ebur128_state*& state = states_->spans[static_cast<std::size_t>(span)];
  if (!state) state = newState(EBUR128_MODE_TRUE_PEAK);
  if (state) ebur128_add_frames_float(state, samples, static_cast<size_t>(frames));
}

double LoudnessMeter::integrated() const { return globalLoudness(states_->whole); }

double LoudnessMeter::spanLoudness(int span) const {
  // A span that never played is as silent as one that played silence.
  ebur128_state* state = states_->spans[static_cast<std::size_t>(span)];
  if (!state) return -std::numeric_limits<double>::infinity();
  return globalLoudness(state);
}

double LoudnessMeter::truePeakDb() const { return truePeakOf(states_->whole); }

double LoudnessMeter::spanTruePeakDb(int span) const {
  ebur128_state* state = states_->spans[static_cast<std::size_t>(span)];
  if (!state) return -std::numeric_limits<double>::infinity();
  return truePeakOf(state);
}

#else

// In this build states_ stays null, and no method reads it.
struct LoudnessMeter::States {};

LoudnessMeter::LoudnessMeter(int) {}
LoudnessMeter::~LoudnessMeter() = default;
bool LoudnessMeter::available() { return false; }
void LoudnessMeter::add(int, const std::int16_t*, int) {}
void LoudnessMeter::add(int, const float*, int) {}
double LoudnessMeter::integrated() const { return kNotMeasured; }
double LoudnessMeter::spanLoudness(int) const { return kNotMeasured; }
double LoudnessMeter::truePeakDb() const { return kNotMeasured; }
double LoudnessMeter::spanTruePeakDb(int) const { return kNotMeasured; }

#endif

}  // namespace vellamorn
