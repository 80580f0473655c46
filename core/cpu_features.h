// What the processor offers beyond the x86-64 baseline (SSE2), found once at
// start-up: the kernels that have a wider form choose it by this, and give
// the same bits either way.
#pragma once

namespace vellamorn {

// Whether the processor and the system run AVX2 instructions.
bool cpuHasAvx2();

}  // namespace vellamorn
