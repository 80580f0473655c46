#include "core/cpu_features.h"

namespace vellamorn {

namespace {

bool detectAvx2() {
#if defined(VELLAMORN_AVX2_KERNELS)
  // Run before any constructor may have done it: the detection's own data
  // is filled by this call.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// Found during static initialisation, before any rendering thread reads it.
const bool kHasAvx2 = detectAvx2();

}  // namespace

bool cpuHasAvx2() { return kHasAvx2; }

}  // namespace vellamorn
