/*
 * Passes a voice's note events, parameters and sample rate to an AdsrEnvelope, and scales the
 * stereo input by that envelope once per block. The envelope sees each parameter first; only the
 * indices it declines reach the switch here. The state saved is the device base followed by the
 * envelope's raw bytes.
 */
#include "devices/amp_envelope.h"

#include "core/numeric.h"
#include "dsp/fast_math.h"

namespace vellamorn {

AmpEnvelope::AmpEnvelope(const DeviceSetup& setup) : Device(setup) {}

namespace {
// Computed once at start-up, so that no render pays for (or guards) it.
const float kEndOfSoundLevel = dbToGain(-72.0f);
}  // namespace

float AmpEnvelope::endOfSoundLevel() { return kEndOfSoundLevel; }

void AmpEnvelope::setParam(std::int32_t index, float value) {
  // Indices the envelope accepts stop here.
  if (contour_.setParam(index, value)) return;
  switch (index) {
    case kCustomShapes:
      // Any value whose whole part is nonzero turns custom shapes on; 0.9 truncates to 0 and
      // leaves them off.
      contour_.setCustomShapes(wholePart(value) != 0);
      break;
    case kAttackShape:
      contour_.setAttackShape(value);
      break;
    case kDecayShape:
      contour_.setDecayShape(value);
      break;
    case kReleaseShape:
      contour_.setReleaseShape(value);
      break;
    default:
      break;
  }
}

void AmpEnvelope::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) { contour_.noteOn(); }

void AmpEnvelope::setSampleRate(float rate) {
  Device::setSampleRate(rate);
  contour_.setRate(rate);
}

bool AmpEnvelope::isSounding(bool releasing) {
  const float threshold = endOfSoundLevel();
  if (latched()) return true;
  // With releasing false this is false, so the result is false unless already latched.
  const bool inputSounds = isUpstream(0) && input(0).source->isSounding(releasing) && releasing;
  // Attack and decay count as sounding at any level; past them the level must be at least the -72
  // dB threshold.
  return latch(inputSounds && (contour_.stage() == ExpEnvelope::kAttack || contour_.stage() == ExpEnvelope::kDecay ||
                               contour_.level() >= threshold));
}

void AmpEnvelope::countNoiseDraws(NoiseDraws& draws) const {
  // Declares the same draw that render makes with addDenormalNoise, and only when an input is
  // upstream.
  if (isUpstream(0)) draws.addDenormalNoiseOf(inputBuffer(0));
}

void AmpEnvelope::render(const BlockContext& context) {
  SampleBuffer& out = output(0);
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  SampleBuffer& in = inputBuffer(0);
  // The copy comes before the noise, so the noise goes into the input buffer and not into this
  // output.
  in.copyTo(out);
  in.addDenormalNoise(context.noise->denormal);
  // Each sample takes the level reached before its step: the first sample
  // of a note is scaled by 0.
  contour_.scaleStereo(out.data[0], out.data[1], out.frames);
}

void AmpEnvelope::state(StateArchive& archive) {
  Device::state(archive);
  // Saved as raw bytes, which value allows only for a trivially copyable type.
  archive.value(contour_);
}

}  // namespace vellamorn
