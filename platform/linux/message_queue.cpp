// The thread's message queue. Nothing here has windows, so the only message
// that arrives by itself is WM_QUIT: SIGINT (Ctrl+C) and SIGTERM post it, which
// ends playback the way closing the console does on Windows. A second signal
// while a quit is pending ends the process at once.
//
// As on Windows, the queue comes into being on first use (the first
// PeekMessageA), and WM_QUIT is delivered only after every posted message.
#include <atomic>
#include <csignal>
#include <deque>
#include <unistd.h>

#include "platform/linux/audio_output.h"

namespace {

std::atomic<bool> quitPending{false};
std::atomic<int> quitCode{0};
std::atomic<int> quitSignals{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::deque<MSG>& posted() {
  static std::deque<MSG> queue;
  return queue;
}

extern "C" void onQuitSignal(int signal) {
  if (quitSignals.fetch_add(1) > 0) _exit(128 + signal);
  quitPending = true;
}

void createQueueOnce() {
  static const bool created = [] {
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
  }();
  (void)created;
}

}  // namespace

void platform::postMessage(const MSG& msg) {
  if (msg.message == WM_QUIT) {
    postQuitMessage(static_cast<int>(msg.wParam));
    return;
  }
  posted().push_back(msg);
}

void platform::postQuitMessage(int exitCode) {
  quitCode = exitCode;
  quitPending = true;
}

void platform::resetMessageQueue() {
  posted().clear();
  quitPending = false;
  quitCode = 0;
  quitSignals = 0;
}

BOOL PeekMessageA(MSG* msg, HWND /*window*/, UINT /*filterMin*/, UINT /*filterMax*/,
                  UINT removeFlags) {
  createQueueOnce();
  auto& queue = posted();
  if (!queue.empty()) {
    *msg = queue.front();
    if (removeFlags & PM_REMOVE) queue.pop_front();
    return TRUE;
  }
  if (quitPending) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(quitCode.load());
    if (removeFlags & PM_REMOVE) quitPending = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG* /*msg*/) { return FALSE; }

LRESULT DispatchMessageA(const MSG* /*msg*/) { return 0; }
