/*
 * Writes zero-terminated text to the console handle stored once at start.
 */
#include "host/console.h"

#include <cstring>

namespace vellamorn {

HANDLE consoleOut = nullptr;

void writeText(const char* text) {
  DWORD written = 0;
  // The terminator is not written; the written count is ignored.
  WriteConsoleA(consoleOut, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace vellamorn
