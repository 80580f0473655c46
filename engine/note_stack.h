// The notes a channel holds, in the order they were struck; monophonic play
// falls back to the top one when the sounding note is released.
#pragma once

#include <cstdint>

namespace vellamorn {

struct NoteStack {
  static constexpr std::int32_t kCapacity = 32;

  // No duplicate test: a note struck twice is held twice. A push onto a full
  // stack (more note-ons than note-offs) is dropped rather than overrun it.
  void push(std::int32_t note) {
    if (count < kCapacity) notes[count++] = note;
  }
  // Removes the lowest entry equal to `note`, if any.
  void remove(std::int32_t note) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (notes[i] != note) continue;
      for (std::int32_t j = i + 1; j < count; ++j) notes[j - 1] = notes[j];
      --count;
      return;
    }
  }
  void clear() { count = 0; }
  bool empty() const { return count == 0; }
  std::int32_t top() const { return notes[count - 1]; }

  std::int32_t notes[kCapacity] = {};
  std::int32_t count = 0;
};

}  // namespace vellamorn
