// DirectSound stand-in: a device with one primary buffer (format only) and
// looping secondary buffers in memory, played by an AudioOutput.
//
// The device thread reads a playing buffer at its play cursor and advances the
// cursor by what it has read. The region a caller holds locked is never read
// while it is locked: when the bytes due next are being written (the first
// fill of a fresh buffer writes the whole of it), the device waits for the
// Unlock and then plays what was written, so the writer and the device never
// touch the same bytes and nothing written is skipped. A lost device makes
// Lock and Play fail with DSERR_BUFFERLOST until Restore gets the device back.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/direct_sound_errors.h"
#include "platform/linux/audio_output.h"

namespace {

constexpr DWORD kLockFromWriteCursor = 0x1;
constexpr DWORD kLockEntireBuffer = 0x2;
// How long the device waits for a writer that holds the bytes due next; a
// writer slower than that loses them to silence.
constexpr std::chrono::seconds kWriterWait{10};

platform::AudioOutput* selectedOutput = nullptr;
// Why the last DirectSoundCreate found no device; empty after one that did.
std::string lastOpenFailure;

bool isDeviceFormat(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == platform::kOutputChannels &&
         f.nSamplesPerSec == static_cast<DWORD>(platform::kOutputRate) && f.wBitsPerSample == 16 &&
         f.nBlockAlign == platform::kOutputFrameBytes &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

bool isPcmFormat(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 2 &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign && f.nSamplesPerSec > 0;
}

class SoundDevice;

class PrimaryBuffer final : public IDirectSoundBuffer {
 public:
  explicit PrimaryBuffer(SoundDevice& device);
  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  HRESULT SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override {
    return DSERR_INVALIDCALL;  // the mix is not ours to write
  }
  HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Restore() override { return DS_OK; }
  ULONG Release() override;

 private:
  SoundDevice& device_;
  ULONG refs_ = 1;
};

class StreamBuffer final : public IDirectSoundBuffer {
 public:
  StreamBuffer(SoundDevice& device, DWORD bytes);
  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override;
  HRESULT SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
               LPDWORD bytes2, DWORD flags) override;
  HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override;
  HRESULT Restore() override;
  ULONG Release() override;

  // Device thread, with the device's mutex held by `guard`: the next `bytes`
  // bytes.
  void playInto(std::unique_lock<std::mutex>& guard, std::uint8_t* out, std::uint32_t bytes);

 private:
  bool isLocked(DWORD position) const;

  SoundDevice& device_;
  std::vector<std::uint8_t> data_;
  DWORD playCursor_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  bool locked_ = false;
  DWORD lockStart_ = 0;
  DWORD lockBytes_ = 0;
  std::condition_variable unlocked_;
  ULONG refs_ = 1;
};

class SoundDevice final : public IDirectSound, public platform::AudioSource {
 public:
  explicit SoundDevice(platform::AudioOutput& output) : output_(output) {}

  bool start() {
    started_ = output_.open(*this);
    return started_;
  }

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                            LPUNKNOWN outer) override {
    if (!desc || !buffer || outer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (cooperativeLevel_ == 0) return DSERR_INVALIDCALL;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      *buffer = new PrimaryBuffer(*this);
      return DS_OK;
    }
    if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN ||
        desc->dwBufferBytes > DSBSIZE_MAX ||
        (desc->lpwfxFormat->nBlockAlign != 0 &&
         desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign != 0)) {
      return DSERR_INVALIDPARAM;
    }
    // The device plays one stream in its own format; it does not mix.
    if (!isDeviceFormat(*desc->lpwfxFormat)) return DSERR_BADFORMAT;
    std::lock_guard<std::mutex> guard(mutex_);
    if (stream_) return DSERR_ALLOCATED;
    stream_ = new StreamBuffer(*this, desc->dwBufferBytes);
    *buffer = stream_;
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    if (!window || level < DSSCL_NORMAL || level > 4) return DSERR_INVALIDPARAM;
    cooperativeLevel_ = level;
    return DS_OK;
  }

  ULONG Release() override { return drop(); }

  void pull(std::uint8_t* out, std::uint32_t bytes) override {
    std::unique_lock<std::mutex> guard(mutex_);
    if (stream_) {
      stream_->playInto(guard, out, bytes);
    } else {
      std::memset(out, 0, bytes);
    }
  }

  void hold() { ++refs_; }
  ULONG drop() {
    const ULONG left = --refs_;
    if (left == 0) {
      if (started_) output_.close();
      delete this;
    }
    return left;
  }
  void forget(StreamBuffer* buffer) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stream_ == buffer) stream_ = nullptr;
  }

  DWORD cooperativeLevel() const { return cooperativeLevel_; }
  std::mutex& mutex() { return mutex_; }
  platform::AudioOutput& output() { return output_; }

 private:
  ~SoundDevice() = default;

  platform::AudioOutput& output_;
  std::mutex mutex_;
  StreamBuffer* stream_ = nullptr;
  DWORD cooperativeLevel_ = 0;
  ULONG refs_ = 1;
  bool started_ = false;
};

PrimaryBuffer::PrimaryBuffer(SoundDevice& device) : device_(device) { device_.hold(); }

HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX format) {
  if (!format || !isPcmFormat(*format)) return DSERR_INVALIDPARAM;
  // Like DirectSound: only a program with at least priority level may set
  // the output format. The device converts whatever is asked to its own.
  if (device_.cooperativeLevel() < DSSCL_PRIORITY) return DSERR_INVALIDCALL;
  return DS_OK;
}

ULONG PrimaryBuffer::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    SoundDevice& device = device_;
    delete this;
    device.drop();
  }
  return left;
}

StreamBuffer::StreamBuffer(SoundDevice& device, DWORD bytes) : device_(device), data_(bytes) {
  device_.hold();
}

HRESULT StreamBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  std::lock_guard<std::mutex> guard(device_.mutex());
  if (play) *play = playCursor_;
  if (write) *write = playCursor_;
  return DS_OK;
}

HRESULT StreamBuffer::Play(DWORD reserved, DWORD /*priority*/, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  if (device_.output().lost()) return DSERR_BUFFERLOST;
  std::lock_guard<std::mutex> guard(device_.mutex());
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT StreamBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1,
                           LPVOID* part2, LPDWORD bytes2, DWORD flags) {
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  if (device_.output().lost()) {
    std::lock_guard<std::mutex> guard(device_.mutex());
    playing_ = false;
    return DSERR_BUFFERLOST;
  }
  const DWORD size = static_cast<DWORD>(data_.size());
  std::lock_guard<std::mutex> guard(device_.mutex());
  if (flags & kLockFromWriteCursor) offset = playCursor_;
  if (flags & kLockEntireBuffer) bytes = size;
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  if (locked_) return DSERR_INVALIDCALL;
  const DWORD first = std::min(bytes, size - offset);
  const DWORD second = part2 ? bytes - first : 0;
  *part1 = data_.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = second ? data_.data() : nullptr;
  if (bytes2) *bytes2 = second;
  locked_ = true;
  lockStart_ = offset;
  lockBytes_ = first + second;
  return DS_OK;
}

HRESULT StreamBuffer::Unlock(LPVOID part1, DWORD /*bytes1*/, LPVOID /*part2*/, DWORD /*bytes2*/) {
  std::lock_guard<std::mutex> guard(device_.mutex());
  if (!locked_ || part1 != data_.data() + lockStart_) return DSERR_INVALIDPARAM;
  locked_ = false;
  unlocked_.notify_all();
  return DS_OK;
}

HRESULT StreamBuffer::Restore() {
  platform::AudioOutput& output = device_.output();
  if (!output.lost()) return DS_OK;
  return output.reopen() ? DS_OK : DSERR_BUFFERLOST;
}

ULONG StreamBuffer::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    SoundDevice& device = device_;
    device.forget(this);
    delete this;
    device.drop();
  }
  return left;
}

bool StreamBuffer::isLocked(DWORD position) const {
  if (!locked_) return false;
  const DWORD size = static_cast<DWORD>(data_.size());
  const DWORD distance = position >= lockStart_ ? position - lockStart_ : position + size - lockStart_;
  return distance < lockBytes_;
}

void StreamBuffer::playInto(std::unique_lock<std::mutex>& guard, std::uint8_t* out,
                            std::uint32_t bytes) {
  const DWORD size = static_cast<DWORD>(data_.size());
  std::uint32_t done = 0;
  while (done < bytes && playing_) {
    if (isLocked(playCursor_) &&
        !unlocked_.wait_for(guard, kWriterWait, [this] { return !locked_; })) {
      break;  // the writer never let go: this pull plays silence
    }
    if (!playing_) break;
    // Copy up to the end of the buffer or the start of a locked region.
    DWORD run = std::min<DWORD>(bytes - done, size - playCursor_);
    if (locked_) {
      const DWORD untilLock = lockStart_ >= playCursor_ ? lockStart_ - playCursor_
                                                        : lockStart_ + size - playCursor_;
      run = std::min(run, untilLock);
    }
    std::memcpy(out + done, data_.data() + playCursor_, run);
    done += run;
    playCursor_ += run;
    if (playCursor_ == size) {
      playCursor_ = 0;
      if (!looping_) playing_ = false;
    }
  }
  if (done < bytes) {
    std::memset(out + done, 0, bytes - done);
    if (playing_) playCursor_ = (playCursor_ + (bytes - done)) % size;
  }
}

}  // namespace

void platform::useAudioOutput(AudioOutput* output) { selectedOutput = output; }

HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* sound, LPUNKNOWN outer) {
  if (!sound || outer) return DSERR_INVALIDPARAM;
  *sound = nullptr;
  if (device) return DSERR_NODRIVER;  // only the default device exists here
  platform::AudioOutput& output = selectedOutput ? *selectedOutput : platform::sdlAudioOutput();
  auto* created = new SoundDevice(output);
  if (!created->start()) {
    lastOpenFailure = output.failureReason();
    if (lastOpenFailure.empty()) lastOpenFailure = "no sound device could be opened";
    created->Release();
    return DSERR_NODRIVER;
  }
  lastOpenFailure.clear();
  *sound = created;
  return DS_OK;
}

std::string platform::describeAudioFailure(HRESULT result) {
  std::string reason = result == DSERR_NODRIVER && !lastOpenFailure.empty() ? lastOpenFailure
                                                                            : directSoundErrorMeaning(result);
  if (reason.empty()) reason = "the sound system gives no reason";
  return reason + " (" + directSoundErrorCode(result) + ")";
}
