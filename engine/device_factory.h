// The one place that turns a device type number from a patch into a device of
// the class for that number, for each level of an instrument. A type that a
// level does not allow creates nothing.
#pragma once

#include <cstdint>

namespace vellamorn {

class Channel;
class Device;
class Voice;

// Audio types 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 13, 14, 15 and 16.
Device* createVoiceAudioDevice(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t type);

// Audio types 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 and 15.
Device* createChannelAudioDevice(Channel* channel, std::int32_t slot, std::int32_t type);

// Modulator types 0, 1 and 2 in a voice (`voice` set); 0 and 2 at channel
// level (`voice` null), since the envelope modulator follows a voice's note.
Device* createModulator(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t type);

}  // namespace vellamorn
