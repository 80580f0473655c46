#include "tools/common/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vellamorn {

namespace {

const char* programName = "";

extern "C" void closeStandardOutput() {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int flushError = errno;
  // Closing reports what the system kept back (a file system that reports
  // at close); a descriptor closed from the start had nothing to lose.
  const bool closeFailed = !failed && std::fclose(stdout) != 0 && errno != EBADF;
  if (!failed && !closeFailed) return;
  std::fprintf(stderr, "%s: standard output: %s\n", programName,
               std::strerror(failed ? (flushError != 0 ? flushError : EIO) : errno));
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void checkStandardOutputAtExit(const char* program) {
  programName = program;
  std::atexit(closeStandardOutput);
}

}  // namespace vellamorn
