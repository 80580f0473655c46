#include "tools/play/play_keys.h"

#include <string_view>

#include "engine/synth.h"

namespace vellamorn {

namespace {
// Each channel's key, and the same key with Shift: capitals for the letters,
// and for the digits the symbols above them on a US keyboard (other layouts
// solo with 's' and the key).
constexpr std::string_view kChannelKeys = "0123456789abcd";
constexpr std::string_view kShiftedKeys = ")!@#$%^&*(ABCD";
static_assert(kChannelKeys.size() == kChannelCount && kShiftedKeys.size() == kChannelCount);
}  // namespace

char channelKey(int channel) { return kChannelKeys[static_cast<std::size_t>(channel)]; }

KeyCommand commandForKey(int key, bool soloNext) {
  using Kind = KeyCommand::Kind;
  switch (key) {
    case ' ': return {Kind::kPause};
    case kKeyLeft: return {Kind::kBack};
    case kKeyRight: return {Kind::kForward};
    case kKeyHome: return {Kind::kStart};
    case 's': return {Kind::kSoloNext};
    case 'u': return {Kind::kHearAll};
    case 'l': return {Kind::kLoop};
    case 'q': case 'Q': return {Kind::kQuit};
    default: break;
  }
  if (key > 0 && key < 128) {
    const auto c = static_cast<char>(key);
    if (const std::size_t i = kChannelKeys.find(c); i != std::string_view::npos) {
      return {soloNext ? Kind::kSolo : Kind::kMute, static_cast<int>(i)};
    }
    if (const std::size_t i = kShiftedKeys.find(c); i != std::string_view::npos) {
      return {Kind::kSolo, static_cast<int>(i)};
    }
  }
  return {};
}

}  // namespace vellamorn
