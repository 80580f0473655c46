// Data that the devices in one slot of all of a channel's voices share, such
// as the wavetables of a spectral oscillator: the device in the first voice
// builds it, every voice's device reads it, and the instrument owns it.
#pragma once

#include <cstdint>

namespace vellamorn {

class VoiceShared {
 public:
  static constexpr std::int32_t kSlots = 33;

  VoiceShared() = default;
  VoiceShared(const VoiceShared&) = delete;
  VoiceShared& operator=(const VoiceShared&) = delete;
  ~VoiceShared() { clear(); }

  // A fresh T in `slot`, replacing whatever was there.
  template <class T>
  T& create(std::int32_t slot) {
    release(entries_[slot]);
    T* object = new T();
    entries_[slot] = {object, [](void* p) { delete static_cast<T*>(p); }, tag<T>()};
    return *object;
  }
  // The T in `slot`, or null when the slot holds nothing or another type.
  template <class T>
  T* find(std::int32_t slot) const {
    if (slot < 0 || slot >= kSlots || entries_[slot].tag != tag<T>()) return nullptr;
    return static_cast<T*>(entries_[slot].object);
  }
  void clear() {
    for (Entry& e : entries_) release(e);
  }

 private:
  struct Entry {
    void* object = nullptr;
    void (*destroy)(void*) = nullptr;
    const void* tag = nullptr;
  };
  template <class T>
  static const void* tag() {
    static const char id = 0;
    return &id;
  }
  static void release(Entry& e) {
    if (e.object) e.destroy(e.object);
    e = {};
  }

  Entry entries_[kSlots];
};

}  // namespace vellamorn
