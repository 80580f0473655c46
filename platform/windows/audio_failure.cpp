// Why DirectSound failed, in the system's words where it has any.
#include "platform/direct_sound_errors.h"

std::string platform::describeAudioFailure(HRESULT result) {
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(result), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  // The system's texts end with a line break (and often a full stop): the
  // message stays one line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = directSoundErrorMeaning(result);
  if (reason.empty()) reason = "the system gives no reason";
  return reason + " (" + directSoundErrorCode(result) + ")";
}
