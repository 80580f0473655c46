// What every end-to-end test needs to run the real programs: a scratch
// folder of its own, a file's bytes, a word quoted for the shell and the exit
// status of a command line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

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

constexpr std::size_t kBytesPerSecond = 44100 * 4;

inline std::size_t leadingSilentFrames(const std::uint8_t* bytes, std::size_t size) {
  std::size_t frames = 0;
  while ((frames + 1) * 4 <= size && std::memcmp(bytes + frames * 4, "\0\0\0\0", 4) == 0) ++frames;
  return frames;
}

// Holds what a player streamed through SDL's disk driver (`captured`) to the
// renderer's frames of the same song: the same samples in the same order,
// all but the last moments heard.
inline void expectStreamOf(const std::string& captured, const std::vector<std::int16_t>& rendered) {
  constexpr std::size_t kStreamBufferBytes = 1048576;
  const auto* ren = reinterpret_cast<const std::uint8_t*>(rendered.data());
  const std::size_t renBytes = rendered.size() * 2;
  const auto* cap = reinterpret_cast<const std::uint8_t*>(captured.data());
  // The capture starts with silence: what the device played before the first
  // blocks reached it (the stream buffer's initial content when the first
  // fill starts behind the play cursor). Then the blocks follow in order.
  // Align the two on their first sound.
  const std::size_t capSilent = leadingSilentFrames(cap, captured.size()) * 4;
  const std::size_t renSilent = leadingSilentFrames(ren, renBytes) * 4;
  std::size_t offset = 0;
  if (renSilent == renBytes) {
    offset = std::min(capSilent, kStreamBufferBytes);  // a silent song aligns anywhere
  } else {
    ASSERT_GE(capSilent, renSilent);
    offset = capSilent - renSilent;
  }
  ASSERT_GT(captured.size(), offset);
  // The device plays silence for its last few pulls, between the release of
  // the stream buffer and its own closing: leave those out.
  constexpr std::size_t kPullsAfterRelease = 4 * 4096;
  ASSERT_GT(captured.size(), offset + kPullsAfterRelease);
  const std::size_t compared = std::min(captured.size() - offset - kPullsAfterRelease, renBytes);
  const auto differ = std::mismatch(cap + offset, cap + offset + compared, ren);
  EXPECT_EQ(differ.first, cap + offset + compared)
      << "the streams part at " << double(differ.second - ren) / kBytesPerSecond << " s of the song ("
      << compared << " bytes compared from offset " << offset << ")";
  // Everything but the last moments, which are still in the buffer when the
  // drain ends, was heard.
  EXPECT_GT(compared, renBytes - 2 * kBytesPerSecond);
}

}  // namespace vellamorn::e2e
