// The payload fuzzer's inputs: a whole file, or kBodyMarker and a body.
#pragma once

#include <cstdint>

namespace vellamorn::fuzz {

inline constexpr std::uint8_t kBodyMarker = 'B';

}  // namespace vellamorn::fuzz
