// Writes the payload fuzzer's first inputs: for each song source given, its
// payload as a file holds it (NAME.payload) and its body behind the body
// marker (NAME.body).
//   vellamorn_payload_seeds OUTPUT_DIR SONG...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "song/song_payload.h"
#include "tests/fuzz/payload_seeds.h"
#include "tools/songc/song_compiler.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellamorn;
  if (argc < 3) {
    std::fprintf(stderr, "usage: vellamorn_payload_seeds OUTPUT_DIR SONG...\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const CompileResult compiled = compileSongFile(argv[i]);
    if (!compiled.ok) {
      std::fprintf(stderr, "%s\n", compiled.error.c_str());
      return 1;
    }
    const std::vector<std::uint8_t> payload = encodeSongPayload(compiled.image);
    std::vector<std::uint8_t> body = {fuzz::kBodyMarker};
    body.insert(body.end(), payload.begin(), payload.end() - kSongPayloadTrailerBytes);
    const std::string stem = std::filesystem::path(argv[i]).stem().string();
    if (!writeFile(dir / (stem + ".payload"), payload) || !writeFile(dir / (stem + ".body"), body)) {
      std::fprintf(stderr, "vellamorn_payload_seeds: cannot write into %s\n", dir.string().c_str());
      return 1;
    }
  }
  return 0;
}
