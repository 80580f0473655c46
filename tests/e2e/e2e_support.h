// What every end-to-end test needs to run the real programs: a scratch
// folder of its own, a file's bytes, a word quoted for the shell and the exit
// status of a command line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace vellamorn::e2e {

namespace fs = std::filesystem;

// An empty folder named after this process and the running test.
inline fs::path scratchDir() {
  const fs::path dir = fs::temp_directory_path() /
                       ("vellamorn-e2e-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `s` as one word of a shell command line, whatever it holds.
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command line with /bin/sh; its exit status, or 128 + the signal
// that ended it.
inline int run(const std::string& commandLine) {
  const int status = std::system(commandLine.c_str());
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace vellamorn::e2e
