// The DirectSound error codes the player can meet, named and explained for
// messages: the system has no text of its own for most of them.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win32.h"

namespace platform {

struct DirectSoundError {
  HRESULT code;
  const char* name;
  const char* meaning;
};

inline constexpr DirectSoundError kDirectSoundErrors[] = {
    {DSERR_GENERIC, "DSERR_GENERIC", "an undetermined error occurred in the sound system"},
    {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM", "an invalid parameter was passed"},
    {DSERR_ALLOCATED, "DSERR_ALLOCATED", "the sound device is in use by another program"},
    {DSERR_BADFORMAT, "DSERR_BADFORMAT", "the sound device does not take this wave format"},
    {DSERR_NODRIVER, "DSERR_NODRIVER", "no sound driver is available"},
    {DSERR_BUFFERLOST, "DSERR_BUFFERLOST", "the sound buffer was lost"},
    {DSERR_INVALIDCALL, "DSERR_INVALIDCALL", "the call is not valid in this state"},
};

// What the code means; empty for a code not listed.
inline std::string directSoundErrorMeaning(HRESULT result) {
  for (const DirectSoundError& error : kDirectSoundErrors) {
    if (error.code == result) return error.meaning;
  }
  return {};
}

// "DSERR_NODRIVER, 0x88780078"; the number alone for a code not listed.
inline std::string directSoundErrorCode(HRESULT result) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(result)));
  for (const DirectSoundError& error : kDirectSoundErrors) {
    if (error.code == result) return std::string(error.name) + ", " + number;
  }
  return number;
}

}  // namespace platform
