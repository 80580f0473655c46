// A sound device for tests: it plays only when told to, records what it
// played, and can fail to open or lose itself on request.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/audio_output.h"

namespace vellamorn::testing {

class FakeAudioOutput final : public platform::AudioOutput {
 public:
  FakeAudioOutput() { platform::useAudioOutput(this); }
  ~FakeAudioOutput() override { platform::useAudioOutput(nullptr); }

  bool open(platform::AudioSource& source) override {
    ++opens;
    if (refuseOpen) return false;
    source_ = &source;
    return true;
  }
  bool lost() override { return isLost; }
  bool reopen() override {
    ++reopens;
    if (refuseReopen) return false;
    isLost = false;
    return true;
  }
  void close() override {
    ++closes;
    source_ = nullptr;
  }

  bool isOpen() const { return source_ != nullptr; }

  // Plays `bytes` bytes of the stream (advancing the play cursor).
  void play(std::uint32_t bytes) {
    std::vector<std::uint8_t> chunk(bytes);
    source_->pull(chunk.data(), bytes);
    played.insert(played.end(), chunk.begin(), chunk.end());
  }

  bool refuseOpen = false;
  bool refuseReopen = false;
  bool isLost = false;
  int opens = 0;
  int reopens = 0;
  int closes = 0;
  std::vector<std::uint8_t> played;

 private:
  platform::AudioSource* source_ = nullptr;
};

}  // namespace vellamorn::testing
