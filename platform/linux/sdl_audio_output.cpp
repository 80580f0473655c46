// The default sound device: SDL2's audio output, asked for 44100 Hz signed
// 16-bit stereo. SDL converts when the hardware wants something else, and its
// own drivers serve where there is no sound card (SDL_AUDIODRIVER=disk writes
// the stream to SDL_DISKAUDIOFILE in real time).
#include <SDL.h>
#include <string>

#include "platform/linux/alsa_messages.h"
#include "platform/linux/audio_output.h"

namespace platform {
namespace {

class SdlAudioOutput final : public AudioOutput {
 public:
  bool open(AudioSource& source) override {
    source_ = &source;
    return openDevice();
  }

  bool lost() override {
    return device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
  }

  bool reopen() override {
    closeDevice();
    return openDevice();
  }

  void close() override {
    closeDevice();
    source_ = nullptr;
  }

  std::string failureReason() const override { return failure_; }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int bytes) {
    static_cast<SdlAudioOutput*>(self)->source_->pull(stream, static_cast<std::uint32_t>(bytes));
  }

  bool openDevice() {
    failure_.clear();
    silenceAlsaMessages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail();
    SDL_AudioSpec want = {};
    want.freq = kOutputRate;
    want.format = AUDIO_S16LSB;
    want.channels = kOutputChannels;
    want.samples = 1024;  // about 23 ms per pull
    want.callback = &SdlAudioOutput::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
      fail();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  // Keeps SDL's reason before anything else can replace it.
  bool fail() {
    const char* reason = SDL_GetError();
    failure_ = std::string("SDL: ") + (reason && *reason ? reason : "no reason given");
    return false;
  }

  void closeDevice() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
  }

  AudioSource* source_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  std::string failure_;
};

}  // namespace

AudioOutput& sdlAudioOutput() {
  static SdlAudioOutput output;
  return output;
}

}  // namespace platform
