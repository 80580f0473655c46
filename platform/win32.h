// The operating-system interfaces the player is written against: the console,
// the thread's message queue, the global heap and DirectSound.
//
// On Windows these are the real system headers. Elsewhere our own layer in
// platform/linux provides the same names with the behaviour the player relies
// on, so the host's calls are the same source on every platform.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#else
#include "platform/linux/win32_api.h"
#endif

#include <string>

namespace platform {

// The name of the program's own executable file, as the C library's fopen
// takes it (a standalone player reads the song appended to it from there);
// empty when the system will not say.
std::string programFile();

// Why a DirectSound call failed with `result`, in one line for a person: on
// Windows the system's text for the code; elsewhere, for a device that would
// not open, the reason our layer's device gave (SDL's own words). Either way
// followed by the error's name, where it is a DirectSound one, and its number.
std::string describeAudioFailure(HRESULT result);

}  // namespace platform
