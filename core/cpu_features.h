// What the processor offers beyond the x86-64 baseline (SSE2), found once at
// start-up: the kernels that have a wider form choose it by this, and give
// the same bits either way.
#pragma once

// Kernels with an AVX2 form are built where the compiler can target it per
// function; the form runs only where cpuHasAvx2() says so. Not for Windows:
// its ABI keeps the stack aligned to 16 bytes only, and GCC there may spill
// eight-lane registers to the stack with moves that need 32.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define VELLAMORN_AVX2_KERNELS 1
#define VELLAMORN_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace vellamorn {

// Whether the processor and the system run AVX2 instructions.
bool cpuHasAvx2();

}  // namespace vellamorn
