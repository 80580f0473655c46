// The live player's sound device: SDL2's audio output, asked for 44100 Hz
// signed 16-bit stereo (SDL converts when the device wants something else),
// pulling from LivePlayback on SDL's own audio thread in buffers of four
// blocks (about 23 ms), so that a key is heard almost at once.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "tools/play/live_playback.h"

namespace vellamorn {

class SdlOutput {
 public:
  static constexpr int kBufferFrames = 1024;

  SdlOutput() = default;
  ~SdlOutput() { close(); }
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  // Opens the device named `device` (the default output when empty) and
  // starts it pulling from `playback`; false, with SDL's reason in `error`,
  // when it cannot.
  bool open(const std::string& device, LivePlayback& playback, std::string& error);
  // Stops the pulls and closes the device.
  void close();
  // The output devices SDL knows, by the names --device takes, and the name
  // of SDL's audio driver that lists them ("alsa", "pulseaudio"); false,
  // with SDL's reason in `error`, when no driver of SDL's starts.
  static bool deviceNames(std::vector<std::string>& names, std::string& driver, std::string& error);

 private:
  static void SDLCALL pull(void* playback, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
};

}  // namespace vellamorn
