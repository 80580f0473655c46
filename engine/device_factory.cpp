#include "engine/device_factory.h"

#include "devices/amp_envelope.h"
#include "devices/chorus.h"
#include "devices/crossfader.h"
#include "devices/filter.h"
#include "devices/mixer.h"
#include "devices/oscillator.h"
#include "devices/panner.h"
#include "devices/reverb.h"
#include "devices/ring_modulator.h"
#include "devices/shelving_eq.h"
#include "devices/spectral_oscillator.h"
#include "devices/stereo_delay.h"
#include "devices/stereo_splitter.h"
#include "devices/stereo_width.h"
#include "devices/voice_bus.h"
#include "devices/waveshaper.h"
#include "core/memory.h"
#include "engine/param_address.h"
#include "modulators/envelope_modulator.h"
#include "modulators/lfo.h"
#include "modulators/sample_and_hold.h"

namespace vellamorn {

namespace {

// Classes that can live at both audio levels; any other type gives nothing.
Device* createSharedAudioDevice(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t scope,
                                std::int32_t type) {
  switch (type) {
    case 1:
      return createZeroed<Filter>(channel, voice, slot, scope, type, true);
    case 3:
    case 5:
      return createZeroed<Mixer>(channel, voice, slot, scope, type);
    case 6:
      return createZeroed<Panner>(channel, voice, slot, scope, type);
    case 7:
      return createZeroed<StereoSplitter>(channel, voice, slot, scope, type);
    case 8:
      return createZeroed<StereoWidth>(channel, voice, slot, scope, type);
    case 9:
      return createZeroed<Crossfader>(channel, voice, slot, scope, type);
    case 10:
      return createZeroed<StereoDelay>(channel, voice, slot, scope, type);
    case 13:
      return createZeroed<ShelvingEq>(channel, voice, slot, scope, type);
    case 14:
      return createZeroed<RingModulator>(channel, voice, slot, scope, type);
    case 15:
      return createZeroed<Waveshaper>(channel, voice, slot, scope, type);
    default:
      return nullptr;
  }
}

}  // namespace

Device* createVoiceAudioDevice(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t type) {
  switch (type) {
    case 0:
      return createZeroed<Oscillator>(channel, voice, slot, kVoiceAudioScope, type);
    case 2:
      return createZeroed<AmpEnvelope>(channel, voice, slot, kVoiceAudioScope, type);
    case 16:
      return createZeroed<SpectralOscillator>(channel, voice, slot, kVoiceAudioScope, type);
    default:
      // The voice bus (4), chorus (11) and reverb (12) live only in a
      // channel: the shared classes do not include them.
      return createSharedAudioDevice(channel, voice, slot, kVoiceAudioScope, type);
  }
}

Device* createChannelAudioDevice(Channel* channel, std::int32_t slot, std::int32_t type) {
  switch (type) {
    case 4:
      return createZeroed<VoiceBus>(channel, nullptr, slot, kChannelAudioScope, type);
    case 11:
      return createZeroed<Chorus>(channel, nullptr, slot, kChannelAudioScope, type);
    case 12:
      return createZeroed<Reverb>(channel, nullptr, slot, kChannelAudioScope, type);
    default:
      // Oscillators (0, 16) and the amplitude envelope (2) play notes, so
      // live only in voices: the shared classes do not include them.
      return createSharedAudioDevice(channel, nullptr, slot, kChannelAudioScope, type);
  }
}

Device* createModulator(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t type) {
  switch (type) {
    case 0:
      return createZeroed<Lfo>(channel, voice, slot, kModulatorScope, type);
    case 1:
      // Its contour follows a note, so it lives only in voices.
      if (voice == nullptr) return nullptr;
      return createZeroed<EnvelopeModulator>(channel, voice, slot, kModulatorScope, type);
    case 2:
      return createZeroed<SampleAndHold>(channel, voice, slot, kModulatorScope, type);
    default:
      return nullptr;
  }
}

}  // namespace vellamorn
