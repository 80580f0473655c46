#include "devices/stereo_delay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "dsp/tempo_divisions.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

// Per routing mode and line: weights of the left and right input and of the
// delayed lines 0 and 1 in what the line receives. 0.70710677 is sqrt(1/2)
// as a float (3F3504F3), so the mono sum keeps the level of one side.
struct RoutingRow {
  float left, right, fromLine0, fromLine1;
};
constexpr float kHalfPower = 0.70710677f;
constexpr RoutingRow kRoutingRows[8] = {
    {1, 0, 1, 0}, {0, 1, 0, 1},                    // 0: straight stereo
    {0, 1, 0, 1}, {1, 0, 1, 0},                    // 1: crossed, sides swap every pass
    {kHalfPower, kHalfPower, 0, 1}, {0, 0, 1, 0},  // 2: mono into the left line, ping-pong
    {0, 0, 0, 1}, {kHalfPower, kHalfPower, 1, 0},  // 3: mono into the right line, ping-pong
};

// Longest delay the lines hold, seconds.
constexpr double kLineSeconds = 8.0;
// Read positions beyond this many frames either way are reduced before use.
constexpr float kFarPosition = 1073741824.0f;

// Only the table's divisions exist; a number past it would read beyond the
// table, so it takes the nearest end.
std::int32_t divisionFor(float value) {
  const std::int32_t n = wholePart(value);
  return n < 0 ? 0 : (n >= kTempoDivisionCount ? kTempoDivisionCount - 1 : n);
}

}  // namespace

void StereoDelay::setParam(std::int32_t index, float value) {
  switch (index) {
    case kSyncIndex:
      syncIndex = divisionFor(value);
      break;
    case kDelayTime:
      delayTime = value;
      break;
    case kDecayRate:
      decayRate = value;
      break;
    case kDryDb:
      dryDb = value;
      break;
    case kWetDb:
      wetDb = value;
      break;
    case kRouting: {
      // Four routings; anything else takes the nearest.
      const std::int32_t n = wholePart(value);
      routing = n < 0 ? 0 : (n > 3 ? 3 : n);
      break;
    }
    default:
      break;
  }
}

void StereoDelay::setSampleRate(float rate) {
  Device::setSampleRate(rate);
  lineSize = static_cast<std::int32_t>(nextPow2(static_cast<std::uint32_t>(std::ceil(rate * kLineSeconds))));
  if (!inVoice || prepared) allocateLines();
  // The read ramp counts from the write position, so both start over.
  writePos = 0;
  restart = true;
}

void StereoDelay::foreseeParam(std::int32_t index, float value) {
  if (index == kSyncIndex) {
    const std::int32_t division = divisionFor(value);
    if (division == 0) {
      foreseenFree = true;
    } else {
      const double beats = 4.0 / tempoDivisions[division];
      foreseenShortestBeats = std::min(foreseenShortestBeats, beats);
      foreseenLongestBeats = std::max(foreseenLongestBeats, beats);
    }
  } else if (index == kDelayTime) {
    if (std::isnan(value)) foreseenNaN = true;
    foreseenShortest = std::min(foreseenShortest, static_cast<double>(value));
    foreseenLongest = std::max(foreseenLongest, static_cast<double>(value));
  }
}

void StereoDelay::prepare() {
  prepared = true;
  if (inVoice) allocateLines();
}

std::int32_t StereoDelay::reachFrames(double beatsPerSecond) const {
  if (foreseenNaN || std::isnan(delayTime)) return 0;
  // The delays it can be asked for: the free ones while syncIndex is or
  // becomes 0, the tempo-locked ones while it is or becomes a division.
  double shortest = std::numeric_limits<double>::infinity();
  double longest = -std::numeric_limits<double>::infinity();
  if (syncIndex == 0 || foreseenFree) {
    shortest = std::min(foreseenShortest, static_cast<double>(delayTime));
    longest = std::max(foreseenLongest, static_cast<double>(delayTime));
  }
  double shortestBeats = foreseenShortestBeats;
  double longestBeats = foreseenLongestBeats;
  if (syncIndex != 0) {
    shortestBeats = std::min(shortestBeats, 4.0 / tempoDivisions[syncIndex]);
    longestBeats = std::max(longestBeats, 4.0 / tempoDivisions[syncIndex]);
  }
  if (longestBeats >= shortestBeats) {
    if (!(beatsPerSecond > 0.0) || std::isinf(beatsPerSecond)) return 0;
    shortest = std::min(shortest, shortestBeats / beatsPerSecond);
    longest = std::max(longest, longestBeats / beatsPerSecond);
  }
  // Seconds the modulation can move the delay either way: NaN or infinity
  // from a route whose modulator cannot bound its output.
  double swing = 0.0;
  for (const ModSlot& s : group(0).slots) {
    if (s.source) swing += std::fabs(static_cast<double>(s.amount)) * static_cast<double>(s.source->outputReach());
  }
  const double rate = sampleRate();
  shortest = (shortest - swing) * rate;
  longest = (longest + swing) * rate;
  // A read glides between the positions of the delays it is given, and the
  // read ramp may stray a few frames from its line in single precision; the
  // margin covers both ends. A shorter delay reads frames this block has not
  // written yet, which the full lines still hold from a line's length ago.
  constexpr double kMargin = kShortestStoredDelay + 2;
  if (!(shortest >= kShortestStoredDelay) || !(longest + kMargin < lineSize)) return 0;
  return static_cast<std::int32_t>(std::ceil(longest + kMargin));
}

std::int32_t StereoDelay::reachableLength() const {
  if (!inVoice) return lineSize;
  // The tempo is not known before the first block: a locked delay keeps
  // the full lines.
  const std::int32_t frames = reachFrames(0.0);
  if (frames == 0) return lineSize;
  return static_cast<std::int32_t>(
      nextPow2(std::max<std::uint32_t>(static_cast<std::uint32_t>(frames), SampleBuffer::kBlockFrames)));
}

void StereoDelay::allocateLines() {
  const std::int32_t length = reachableLength();
  storeMask = length - 1;
  // init returns the lines of an earlier sizing before it allocates.
  line.init(2, length);
}

double StereoDelay::baseDelay(float beatsPerSecond) const {
  // A whole note (four beats) divided by the table entry.
  const double delay = syncIndex != 0 ? 4.0 / tempoDivisions[syncIndex] / beatsPerSecond : delayTime;
  // A delay longer than the lines reads them modulo their length; a negative
  // or infinite one (a tempo of 0) has no place to read, nor has NaN.
  if (!(delay >= 0.0) || std::isinf(delay)) return 0.0;
  return delay;
}

float StereoDelay::ownTailTime(const BlockContext& context) {
  // A delay longer than the lines brings its echo back within one line
  // length, so a huge one still lets the channel fall silent.
  const double lineTime = static_cast<double>(lineSize) / sampleRate();
  const double delay = std::min(baseDelay(context.beatsPerSecond), lineTime);
  if (syncIndex == 0) return static_cast<float>(delay);
  return static_cast<float>(delay + 0.1);
}

float StereoDelay::readPositionAt(std::int32_t frame, double delay) const {
  const double m0 = modSum(group(0), frame);
  return static_cast<float>(static_cast<double>(static_cast<float>(writePos + frame)) - (m0 + delay) * sampleRate());
}

float StereoDelay::feedbackAt(std::int32_t frame, double delay) const {
  // decayRate dB per second over `delay` seconds per pass.
  const float rate = modSum(group(1), frame) + decayRate;
  return static_cast<float>(std::pow(10.0, delay * rate / 20.0));
}

StereoDelay::LineTap StereoDelay::tapAt(float position) const {
  // Positions before 0 or beyond the line wrap through the mask. One far
  // outside (a modulated delay of hours) is first brought within a line's
  // length, where the whole part fits an int; NaN reads the write position.
  if (!(position > -kFarPosition && position < kFarPosition)) {
    position = std::isfinite(position) ? std::fmod(position, static_cast<float>(lineSize)) : 0.0f;
  }
  const float whole = std::floor(position);
  const std::int32_t i0 = static_cast<std::int32_t>(whole) & storeMask;
  return {i0, (i0 + 1) & storeMask, position - whole};
}

void StereoDelay::process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) {
  if (storeMask < 0) {
    // A voice's delay rendered before its instrument was prepared has no
    // lines yet.
    out.clear();
    return;
  }
  const double delay = baseDelay(context.beatsPerSecond);
  lastBeatsPerSecond = context.beatsPerSecond;
  constexpr std::int32_t kFrames = SampleBuffer::kBlockFrames;

  // The read position and the gains take the same course in every pass over
  // the block: each ramp starts at the same value and heads for the same
  // points. They are run once, frame by frame, and each read position is
  // decoded once into its two line indices and weights.
  std::int32_t index0[kFrames];
  std::int32_t index1[kFrames];
  float weight0[kFrames];  // 1 - fraction, for the sample at index0
  float weight1[kFrames];  // the fraction, for the sample at index1
  float feedback[kFrames];
  float dry[kFrames];
  float wet[kFrames];
  readRamp.blockStart = readRamp.current;
  feedbackRamp.blockStart = feedbackRamp.current;
  dryRamp.blockStart = dryRamp.current;
  wetRamp.blockStart = wetRamp.current;
  if (restart) {
    readRamp.start(readPositionAt(0, delay));
    feedbackRamp.start(feedbackAt(0, delay));
    dryRamp.start(dbToGain(modSum(group(2), 0) + dryDb));
    wetRamp.start(dbToGain(modSum(group(3), 0) + wetDb));
  }
  std::int32_t pos = 0;
  for (std::int32_t k = 0; k < res.points; ++k) {
    const std::int32_t end = pos + res.step;
    readRamp.setTowards(readPositionAt(end, delay), res.step);
    feedbackRamp.setTowards(feedbackAt(end, delay), res.step);
    dryRamp.setTowards(dbToGain(modSum(group(2), end) + dryDb), res.step);
    wetRamp.setTowards(dbToGain(modSum(group(3), end) + wetDb), res.step);
    for (std::int32_t j = pos; j < end; ++j) {
      const LineTap tap = tapAt(readRamp.current);
      index0[j] = tap.index0;
      index1[j] = tap.index1;
      weight0[j] = 1.0f - tap.fraction;
      weight1[j] = tap.fraction;
      feedback[j] = feedbackRamp.current;
      dry[j] = dryRamp.current;
      wet[j] = wetRamp.current;
      readRamp.advance();
      feedbackRamp.advance();
      dryRamp.advance();
      wetRamp.advance();
    }
    pos = end;
  }
  const std::int32_t frames = pos;

  // Line 0 is written for the whole block before line 1, so with a delay
  // shorter than a block line 1 already hears this block's line 0.
  const float* line0 = line.data[0];
  const float* line1 = line.data[1];
  for (std::int32_t c = 0; c < 2; ++c) {
    const RoutingRow& w = kRoutingRows[c + 2 * routing];
    // writePos is a multiple of 256 and the storage a power of two of at
    // least 256 frames, so the block never wraps inside it.
    float* dst = line.data[c] + (writePos & storeMask);
    for (std::int32_t j = 0; j < frames; ++j) {
      const float x0 = line0[index0[j]] * weight0[j] + line0[index1[j]] * weight1[j];
      const float x1 = line1[index0[j]] * weight0[j] + line1[index1[j]] * weight1[j];
      const float fb = feedback[j];
      dst[j] = w.left * in.data[0][j] + w.right * in.data[1][j] + fb * w.fromLine0 * x0 + fb * w.fromLine1 * x1;
    }
  }

  for (std::int32_t c = 0; c < 2; ++c) {
    const float* x = line.data[c];
    for (std::int32_t j = 0; j < frames; ++j) {
      out.data[c][j] = dry[j] * in.data[c][j] + wet[j] * (x[index0[j]] * weight0[j] + x[index1[j]] * weight1[j]);
    }
  }

  // Keep the write position and the read ramp in the same frame of reference.
  writePos += SampleBuffer::kBlockFrames;
  if (writePos >= lineSize) {
    writePos -= lineSize;
    readRamp.current -= static_cast<float>(lineSize);
  }
  restart = false;
}

void StereoDelay::state(StateArchive& archive) {
  Processor::state(archive);
  archive.value(syncIndex);
  archive.value(delayTime);
  archive.value(decayRate);
  archive.value(dryDb);
  archive.value(wetDb);
  archive.value(routing);
  archive.value(readRamp);
  archive.value(feedbackRamp);
  archive.value(dryRamp);
  archive.value(wetRamp);
  archive.value(writePos);
  archive.value(restart);
  archive.value(lastBeatsPerSecond);
  // Only what a read can still reach: the frames behind the write position
  // that the longest delay the song can ask for spans. The rest is written
  // again before anything reads it. The storage's length is the same in
  // every device built from the song.
  std::int32_t window = archive.loading() ? 0 : reachFrames(lastBeatsPerSecond);
  archive.value(window);
  const std::int32_t length = storageLength();
  if (window <= 0 || window > length - SampleBuffer::kBlockFrames) window = length;
  for (std::int32_t c = 0; c < 2; ++c) {
    if (line.data[c]) archive.ringWindow(line.data[c], storeMask, writePos & storeMask, window);
  }
}

}  // namespace vellamorn
