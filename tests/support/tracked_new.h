// Both test programs replace the global operator new (tests/support/
// tracked_new.cpp): every call is counted, so a test can prove that a render
// allocates nothing, and every new object is filled with a byte pattern
// instead of the zeros a fresh page happens to hold, so a test that pins
// rendered samples also shows that no object relies on zero-filled memory.
#pragma once

#include <cstddef>

namespace vellamorn::testing {

// How many times operator new (single or array) has run in this program.
std::size_t newCallCount();

}  // namespace vellamorn::testing
