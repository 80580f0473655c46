#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz/) and runs each for a
# bounded time: `scripts/fuzz.sh [SECONDS]` (60 by default). The compiler's
# harness starts from the song sources of the tree; the render harness from
# its own corpus in build-fuzz/corpus/render. Findings (crash-*, timeout-*,
# oom-*) land in build-fuzz/findings/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages
ensure_packages clang

seconds=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVELLAMORN_FUZZ=ON -DVELLAMORN_TESTS=OFF -DVELLAMORN_BENCH=OFF \
  -DVELLAMORN_MAN_PAGES=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target vellamorn_compile_fuzzer vellamorn_render_fuzzer

mkdir -p build-fuzz/corpus/compile build-fuzz/corpus/render build-fuzz/findings
cp song/vellamorn.song tests/songs/*.song examples/*.song build-fuzz/corpus/compile/
status=0
for harness in compile render; do
  echo "fuzzing the ${harness} harness for ${seconds} s"
  build-fuzz/tests/fuzz/vellamorn_${harness}_fuzzer build-fuzz/corpus/${harness} \
    -max_total_time="${seconds}" -len_control=0 -timeout=20 -rss_limit_mb=6144 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/${harness}- 2>&1 | tail -n 20 || status=1
done
exit "$status"
