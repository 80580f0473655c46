#include "core/audio_format.h"
#include "host/audio_stream.h"

namespace vellamorn {

namespace {
// Pause between lock attempts once restoring the buffer has failed, so that a
// device that is gone for good does not keep the processor busy.
constexpr DWORD kLockRetryMilliseconds = 20;
}  // namespace

WAVEFORMATEX streamFormat() {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kOutputChannels;
  format.nSamplesPerSec = kSampleRateHz;
  format.nAvgBytesPerSec = kSampleRateHz * kOutputChannels * 2;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

bool AudioStream::openStream() {
  WAVEFORMATEX format = streamFormat();

  // The structure size is the platform's own: 36 bytes on 32-bit Windows, where
  // the descriptions include the trailing (all-zero) 3D algorithm, and larger
  // where pointers are wider.
  DSBUFFERDESC primaryDesc = {};
  primaryDesc.dwSize = sizeof(DSBUFFERDESC);
  primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STICKYFOCUS;

  DSBUFFERDESC streamDesc = {};
  streamDesc.dwSize = sizeof(DSBUFFERDESC);
  streamDesc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STICKYFOCUS;
  streamDesc.dwBufferBytes = kStreamBytes;
  streamDesc.lpwfxFormat = &format;

  auto step = [this](const char* call, HRESULT result) {
    if (result == DS_OK) return true;
    failedStep = call;
    failure = result;
    return false;
  };
  return step("DirectSoundCreate", DirectSoundCreate(nullptr, &soundDevice, nullptr)) &&
         step("SetCooperativeLevel", soundDevice->SetCooperativeLevel(GetConsoleWindow(), DSSCL_EXCLUSIVE)) &&
         step("CreateSoundBuffer", soundDevice->CreateSoundBuffer(&primaryDesc, &primaryBuffer, nullptr)) &&
         step("SetFormat", primaryBuffer->SetFormat(&format)) &&
         step("CreateSoundBuffer", soundDevice->CreateSoundBuffer(&streamDesc, &streamBuffer, nullptr)) &&
         step("Play", streamBuffer->Play(0, 0, DSBPLAY_LOOPING));
}

void AudioStream::fillStream(BlockRenderer& renderer) {
  DWORD playCursor = 0;
  if (streamBuffer->GetCurrentPosition(&playCursor, nullptr) != DS_OK) playCursor = 0;

  // A cursor that has not moved since the last fill means nothing has been
  // played since: the buffer is as full as that fill left it. (Taken at its
  // word, writePos == playCursor would declare the whole buffer free and
  // overwrite almost six seconds of audio not yet heard whenever the device
  // stalls.) Only the first fill finds the cursor where the stream starts.
  const bool cursorMoved = !hasFilled || playCursor != lastPlayCursor;
  hasFilled = true;
  lastPlayCursor = playCursor;
  if (!cursorMoved) return;

  DWORD free = writePos < playCursor ? playCursor - writePos
                                     : kStreamBytes - (writePos - playCursor);
  free &= ~DWORD{kBlockBytes - 1};
  if (free == 0) return;  // less than a block of room: nothing to render

  LPVOID part1 = nullptr;
  LPVOID part2 = nullptr;
  DWORD size1 = 0;
  DWORD size2 = 0;
  for (int attempt = 0;
       streamBuffer->Lock(writePos, free, &part1, &size1, &part2, &size2, 0) != DS_OK; ++attempt) {
    if (attempt > 0) Sleep(kLockRetryMilliseconds);
    streamBuffer->Restore();
    streamBuffer->Play(0, 0, DSBPLAY_LOOPING);
  }

  auto renderInto = [&renderer](LPVOID part, DWORD bytes) {
    auto* out = static_cast<std::int16_t*>(part);
    for (DWORD block = 0; block < bytes / kBlockBytes; ++block) {
      renderer.renderBlock(out + block * (kBlockBytes / sizeof(std::int16_t)));
    }
  };
  renderInto(part1, size1);
  renderInto(part2, size2);

  streamBuffer->Unlock(part1, size1, part2, size2);

  writePos += free;
  if (writePos > kStreamBytes - 1) writePos -= kStreamBytes;
}

void AudioStream::releaseStream() {
  if (streamBuffer) streamBuffer->Release();
  if (primaryBuffer) primaryBuffer->Release();
  if (soundDevice) soundDevice->Release();
  streamBuffer = nullptr;
  primaryBuffer = nullptr;
  soundDevice = nullptr;
}

}  // namespace vellamorn
