// The player's console output.
#pragma once

#include "platform/win32.h"

namespace vellamorn {

inline constexpr char kCreditsText[] =
    "'Vellamorn' by Tobrisk/Quennel\nAt Harrowfest 2010\n\n\nSynth: Mardoc/Quennel\n";
inline constexpr char kNoAudioText[] = "Couldn't open DirectSound!\n";

// The standard output handle, taken once at start.
extern HANDLE consoleOut;

// Writes a zero-terminated text to consoleOut in one call; errors are ignored.
void writeText(const char* text);

}  // namespace vellamorn
