// Turns arbitrary bytes into a song source that the compiler mostly accepts:
// one instrument of devices chosen from the catalogue, wired from lower slots
// to higher ones, with parameter values, modulation routes and pattern events
// that the bytes pick from in-range, boundary and far-out values. The
// structure-aware fuzzer feeds it; the regression tests replay what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellamorn::fuzz {

std::string songFromBytes(const std::uint8_t* data, std::size_t size);

}  // namespace vellamorn::fuzz
