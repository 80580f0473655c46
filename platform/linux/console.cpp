// Console output: the standard handles map onto file descriptors 1 and 2.
#include <cerrno>
#include <cstdint>
#include <unistd.h>

#include "platform/linux/win32_api.h"

HANDLE GetStdHandle(DWORD stdHandle) {
  // Handles are the descriptor number plus one, so that none is null.
  if (stdHandle == STD_OUTPUT_HANDLE) return reinterpret_cast<HANDLE>(std::uintptr_t{2});
  if (stdHandle == STD_ERROR_HANDLE) return reinterpret_cast<HANDLE>(std::uintptr_t{3});
  return nullptr;
}

BOOL WriteConsoleA(HANDLE console, const void* buffer, DWORD charsToWrite, LPDWORD charsWritten,
                   LPVOID /*reserved*/) {
  const auto handle = reinterpret_cast<std::uintptr_t>(console);
  if (handle == 0) return FALSE;
  const int fd = static_cast<int>(handle - 1);
  const char* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < charsToWrite) {
    const ssize_t n = ::write(fd, bytes + done, charsToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<DWORD>(n);
  }
  if (charsWritten) *charsWritten = done;
  return done == charsToWrite ? TRUE : FALSE;
}

HWND GetConsoleWindow() {
  // Nothing here uses the window; DirectSound only wants a handle to own it.
  static int consoleWindow;
  return reinterpret_cast<HWND>(&consoleWindow);
}
