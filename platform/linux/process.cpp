// Sleeping and process exit.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "platform/linux/audio_output.h"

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
