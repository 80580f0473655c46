// The live player's keys. The terminal view reads a key and hands it here as
// a character, or as one of the codes below for the keys that have none.
#pragma once

#include <cstdint>

namespace vellamorn {

inline constexpr int kKeyLeft = 0x110001;  // past every Unicode character
inline constexpr int kKeyRight = 0x110002;
inline constexpr int kKeyHome = 0x110003;
inline constexpr int kKeyEscape = 27;

struct KeyCommand {
  enum class Kind : std::uint8_t {
    kNone,
    kPause,       // space: pause or go on
    kBack,        // left: one position back
    kForward,     // right: one position forward
    kStart,       // Home: back to where playing started
    kMute,        // a channel's key: mute it, or hear it again
    kSolo,        // the same key with Shift, or 's' then the key: solo it, or end its solo
    kSoloNext,    // 's': the next channel key solos
    kHearAll,     // 'u': no channel muted or soloed
    kLoop,        // 'l': repeat the position playing, or stop repeating it
    kQuit,        // 'q'
  };
  Kind kind = Kind::kNone;
  int channel = -1;  // kMute and kSolo
};

// The key that mutes channel c: '0' to '9' for channels 0-9, 'a' to 'd' for
// 10-13.
char channelKey(int channel);

// What `key` does; `soloNext` is true right after an 's'.
KeyCommand commandForKey(int key, bool soloNext);

}  // namespace vellamorn
