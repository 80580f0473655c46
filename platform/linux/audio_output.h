// The sound device behind our DirectSound stand-in, and the few controls that
// let tests drive the layer without a sound card or a real clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/linux/win32_api.h"

namespace platform {

// Fixed format of the device side: 44100 Hz, signed 16-bit little-endian,
// two interleaved channels (4 bytes per frame).
constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr std::uint32_t kOutputFrameBytes = 4;

// What the device plays: it asks for the next `bytes` bytes of the stream.
class AudioSource {
 public:
  virtual void pull(std::uint8_t* out, std::uint32_t bytes) = 0;

 protected:
  ~AudioSource() = default;
};

// A sound device. `open` starts calling source.pull from the device's own
// thread (or, for a fake, whenever the test says so).
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual bool open(AudioSource& source) = 0;
  // True once the device has gone away since it was opened.
  virtual bool lost() = 0;
  // Tries to get the device back after a loss; true on success.
  virtual bool reopen() = 0;
  virtual void close() = 0;
  // Why the last open or reopen failed, in one line; empty when the device
  // gives no reason.
  virtual std::string failureReason() const { return {}; }
};

// The SDL2 device (the default).
AudioOutput& sdlAudioOutput();

// Makes DirectSoundCreate use `output` from now on; nullptr restores SDL.
void useAudioOutput(AudioOutput* output);

// Replaces real sleeping with `hook` (tests record the waits); an empty
// function restores real sleeping.
void setSleepHook(std::function<void(DWORD)> hook);

// Places a message in the thread's queue, as another part of the system would.
void postMessage(const MSG& msg);
// What SIGINT and SIGTERM do: ask the player to quit.
void postQuitMessage(int exitCode);
// Empties the queue and forgets any quit request (for tests).
void resetMessageQueue();

}  // namespace platform
