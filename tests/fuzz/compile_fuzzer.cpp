// The song compiler on raw text: any input ends in tables or in one error
// line, and tables print back to a source that compiles to the same bits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tools/songc/song_compiler.h"
#include "tools/songc/song_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellamorn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CompileResult first = compileSong(text, "fuzz.song");
  if (!first.ok) {
    if (first.error.empty() || first.error.find('\n') != std::string::npos) {
      std::fprintf(stderr, "an error that is not one line: [%s]\n", first.error.c_str());
      std::abort();
    }
    return 0;
  }
  const std::string printed = printSong(first.image);
  const CompileResult second = compileSong(printed, "printed.song");
  if (!second.ok || !sameTables(first.image, second.image)) {
    std::fprintf(stderr, "the printed tables do not compile back to themselves:\n%s\n%s\n", second.error.c_str(),
                 printed.c_str());
    std::abort();
  }
  return 0;
}
