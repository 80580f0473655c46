/*
 * Opens, closes and lists SDL2 audio output devices, with the device's callback passing each
 * buffer SDL asks for to LivePlayback::fill on SDL's audio thread. Each entry point quiets ALSA's
 * messages and starts SDL's audio subsystem; open keeps it running until close.
 */
#include "tools/play/sdl_output.h"

#include "platform/linux/alsa_messages.h"

namespace vellamorn {

namespace {

std::string sdlReason() {
  const char* reason = SDL_GetError();
  return std::string("SDL: ") + (reason && *reason ? reason : "no reason given");
}

}  // namespace

void SDLCALL SdlOutput::pull(void* playback, Uint8* stream, int bytes) {
  // One stereo 16-bit frame is 4 bytes, so the byte count divided by 4 is the frame count to fill.
  static_cast<LivePlayback*>(playback)->fill(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}

bool SdlOutput::open(const std::string& device, LivePlayback& playback, std::string& error) {
  platform::silenceAlsaMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = sdlReason();
    return false;
  }
  SDL_AudioSpec want = {};
  want.freq = kSampleRateHz;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = &SdlOutput::pull;
  want.userdata = &playback;
  // With no obtained spec and no changes allowed, SDL converts to the format asked for.
  device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, nullptr, 0);
  if (device_ == 0) {
    error = sdlReason();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlOutput::close() {
  // device_ 0 means nothing is open, so close after a failed open, twice, or from the destructor
  // does nothing.
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

bool SdlOutput::deviceNames(std::vector<std::string>& names, std::string& driver, std::string& error) {
  platform::silenceAlsaMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = sdlReason();
    return false;
  }
  const char* current = SDL_GetCurrentAudioDriver();
  driver = current ? current : "";
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

}  // namespace vellamorn
