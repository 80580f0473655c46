/*
 * Installs a terminate handler that turns an uncaught OutOfMemory or std::bad_alloc into a clean
 * exit. reportOutOfMemory stores the program name and the optional tidy callback in file-level
 * state and chains onTerminate in front of the previous handler. On those two exceptions,
 * endForLackOfMemory removes the temporary output files, calls the callback, writes one line to
 * standard error and exits with status 1. Any other exception goes to the previous handler, then
 * to abort.
 */
#include "tools/common/out_of_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/out_of_memory.h"
#include "tools/common/output_target.h"

namespace vellamorn {

namespace {

// Set once by reportOutOfMemory and read only by onTerminate; the empty default keeps the message
// printable before that call.
const char* programName = "";
void (*tidyUp)() = nullptr;
std::terminate_handler previousHandler = nullptr;

// The line is made on the stack and written in one call: the heap is what
// has run out.
[[noreturn]] void endForLackOfMemory(std::size_t askedBytes) {
  removeTemporaryFilesNow();
  if (tidyUp != nullptr) tidyUp();
  char line[300];
  constexpr std::size_t kMegabyte = 1024 * 1024;
  // Rounds up to whole megabytes: 1 byte asked gives 1 MB, and 1048577 bytes give 2 MB.
  const int length = askedBytes > 0
                         ? std::snprintf(line, sizeof line,
                                         "%s: not enough memory to build the instruments (%zu MB asked for)\n",
                                         programName, (askedBytes + kMegabyte - 1) / kMegabyte)
                         : std::snprintf(line, sizeof line, "%s: not enough memory\n", programName);
  if (length > 0) {
#ifdef _WIN32
    const int ignored = _write(2, line, static_cast<unsigned>(std::strlen(line)));
#else
    const ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
#endif
    (void)ignored;
  }
  // std::_Exit runs no atexit handlers and no static destructors, so nothing else runs after the
  // message.
  std::_Exit(1);
}

[[noreturn]] void onTerminate() {
  // Null when terminate was reached without an exception in flight; the handler then falls
  // straight through to the previous one.
  if (const std::exception_ptr pending = std::current_exception()) {
    try {
      std::rethrow_exception(pending);
    } catch (const OutOfMemory& e) {
      endForLackOfMemory(e.askedBytes());
    } catch (const std::bad_alloc&) {
      endForLackOfMemory(0);
    } catch (...) {
    }
  }
  // If the previous handler returns, abort still ends the program.
  if (previousHandler != nullptr) previousHandler();
  std::abort();
}

}  // namespace

void reportOutOfMemory(const char* program, void (*tidy)()) {
  programName = program;
  tidyUp = tidy;
  previousHandler = std::set_terminate(onTerminate);
}

}  // namespace vellamorn
