// What the render fuzzer found, replayed: each file in
// tests/fuzz/regressions/render/ is one input that once crashed, overflowed
// or made NaN. The sanitized build renders every one the way the fuzzer
// does and expects no finding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_render.h"

namespace vellamorn {
namespace {

TEST(FuzzFindings, EveryEarlierRenderFindingNowRendersSafely) {
  const std::filesystem::path dir = std::filesystem::path(VELLAMORN_SOURCE_DIR) / "tests/fuzz/regressions/render";
  const SharedTables tables;
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fuzz::RenderVerdict v =
        fuzz::renderFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), tables);
    EXPECT_TRUE(v.compiled) << v.source;
    EXPECT_FALSE(v.isFinding()) << v.source;
    EXPECT_GT(v.blocks, 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace vellamorn
