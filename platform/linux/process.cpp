// Sleeping, process exit and the program's own file.
#include <chrono>
#include <cstdlib>
#include <climits>
#include <functional>
#include <thread>
#include <utility>

#include <unistd.h>

#include "platform/linux/audio_output.h"
#include "platform/win32.h"

namespace {
std::function<void(DWORD)>& sleepHook() {
  static std::function<void(DWORD)> hook;
  return hook;
}
}  // namespace

void platform::setSleepHook(std::function<void(DWORD)> hook) { sleepHook() = std::move(hook); }

void Sleep(DWORD milliseconds) {
  if (sleepHook()) {
    sleepHook()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ExitProcess(UINT exitCode) {
  // Standard output is written unbuffered (WriteConsoleA), so nothing is lost
  // by leaving without running destructors, as the Windows call does.
  std::_Exit(static_cast<int>(exitCode));
}

std::string platform::programFile() {
  char name[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", name, sizeof name);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name) return {};
  return std::string(name, static_cast<std::size_t>(length));
}
