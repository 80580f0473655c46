#include "engine/device_factory.h"

#include "devices/chorus.h"
#include "devices/crossfader.h"
#include "devices/mixer.h"
#include "devices/panner.h"
#include "devices/reverb.h"
#include "devices/ring_modulator.h"
#include "devices/shelving_eq.h"
#include "devices/stereo_delay.h"
#include "devices/stereo_splitter.h"
#include "devices/stereo_width.h"
#include "devices/voice_bus.h"
#include "devices/waveshaper.h"
#include "engine/memory.h"
#include "engine/param_address.h"

namespace vellamorn {

namespace {

// Classes that can live at both audio levels.
Device* createSharedAudioDevice(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t scope,
                                std::int32_t type) {
  switch (type) {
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
      // The filter (1) is allowed at both levels; its class is yet to be
      // written.
      return nullptr;
  }
}

}  // namespace

Device* createVoiceAudioDevice(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t type) {
  switch (type) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
      return createSharedAudioDevice(channel, voice, slot, kVoiceAudioScope, type);
    case 0:   // oscillator
    case 2:   // amplitude envelope
    case 16:  // spectral wavetable oscillator
      return nullptr;  // voice-only classes, yet to be written
    default:
      return nullptr;  // the voice bus (4), chorus (11) and reverb (12) live only in a channel
  }
}

Device* createChannelAudioDevice(Channel* channel, std::int32_t slot, std::int32_t type) {
  switch (type) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
      return createSharedAudioDevice(channel, nullptr, slot, kChannelAudioScope, type);
    case 4:
      return createZeroed<VoiceBus>(channel, nullptr, slot, kChannelAudioScope, type);
    case 11:
      return createZeroed<Chorus>(channel, nullptr, slot, kChannelAudioScope, type);
    case 12:
      return createZeroed<Reverb>(channel, nullptr, slot, kChannelAudioScope, type);
    default:
      return nullptr;  // oscillators (0, 16) and the amplitude envelope (2) play notes, so live in voices
  }
}

Device* createModulator(Channel* /*channel*/, Voice* voice, std::int32_t /*slot*/, std::int32_t type) {
  switch (type) {
    case 0:  // low-frequency oscillator
    case 2:  // sample-and-hold
      return nullptr;  // allowed at both levels; classes yet to be written
    case 1:  // envelope modulator, voice level only
      if (voice == nullptr) return nullptr;
      return nullptr;  // class yet to be written
    default:
      return nullptr;
  }
}

}  // namespace vellamorn
