// The audio stream: a looping DirectSound buffer of 1 MiB (about 5.94 s of
// 44100 Hz 16-bit stereo) kept filled up to its play cursor in whole blocks.
#pragma once

#include <cstdint>

#include "engine/synth.h"
#include "platform/win32.h"

namespace vellamorn {

inline constexpr DWORD kStreamBytes = 1048576;

// The output format of the primary buffer and of the stream.
WAVEFORMATEX streamFormat();

struct AudioStream {
  // Creates the device and both buffers and starts looping playback; false at
  // the first step that fails (objects obtained so far are kept), which
  // failedStep and failure then name.
  bool openStream();
  // Renders as many blocks as there is room for before the play cursor.
  void fillStream(BlockRenderer& renderer);
  // Releases the stream buffer, the primary buffer and the device.
  void releaseStream();

  LPDIRECTSOUND soundDevice = nullptr;
  LPDIRECTSOUNDBUFFER primaryBuffer = nullptr;
  LPDIRECTSOUNDBUFFER streamBuffer = nullptr;
  // Where the next fill starts: a multiple of 1024 below kStreamBytes.
  std::uint32_t writePos = 0;
  // The play cursor that the last fill saw.
  std::uint32_t lastPlayCursor = 0;
  bool hasFilled = false;
  // The call that stopped openStream ("DirectSoundCreate", …) and what it
  // returned; nullptr and DS_OK while nothing has failed.
  const char* failedStep = nullptr;
  HRESULT failure = DS_OK;
};

}  // namespace vellamorn
