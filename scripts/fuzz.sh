#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz/) and runs them.
#   scripts/fuzz.sh [SECONDS]  explores for SECONDS (60 by default) per
#                              harness. The compiler's harness starts from the
#                              song sources of the tree, the render harness
#                              from its own corpus in build-fuzz/corpus/render.
#   scripts/fuzz.sh --ci       replays every input in tests/fuzz/regressions/
#                              (what earlier runs found), then runs each
#                              harness for a fixed number of inputs from a
#                              fixed seed, so the check is the same each time.
# Findings (crash-*, timeout-*, oom-*) land in build-fuzz/findings/ and fail
# the run; copy one into tests/fuzz/regressions/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages
ensure_packages clang

mode=explore
seconds=60
if [ "${1:-}" = "--ci" ]; then
  mode=ci
elif [ -n "${1:-}" ]; then
  seconds=$1
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVELLAMORN_FUZZ=ON -DVELLAMORN_TESTS=OFF -DVELLAMORN_BENCH=OFF \
  -DVELLAMORN_MAN_PAGES=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target vellamorn_compile_fuzzer vellamorn_render_fuzzer

mkdir -p build-fuzz/corpus/compile build-fuzz/corpus/render build-fuzz/findings
cp song/vellamorn.song tests/songs/*.song examples/*.song build-fuzz/corpus/compile/
common=(-len_control=0 -timeout=20 -rss_limit_mb=6144 -max_len=4096 -print_final_stats=1)
status=0
for harness in compile render; do
  fuzzer=build-fuzz/tests/fuzz/vellamorn_${harness}_fuzzer
  findings=(-artifact_prefix=build-fuzz/findings/${harness}-)
  if [ "$mode" = ci ]; then
    regressions=(tests/fuzz/regressions/${harness}/*)
    if [ -e "${regressions[0]}" ]; then
      echo "replaying ${#regressions[@]} earlier findings on the ${harness} harness"
      "$fuzzer" "${common[@]}" "${findings[@]}" "${regressions[@]}" 2>&1 | tail -n 3 || status=1
    fi
    # About a minute each on one core.
    runs=$([ "$harness" = compile ] && echo 300000 || echo 4000)
    echo "fuzzing the ${harness} harness: ${runs} inputs from seed 1"
    scratch=$(mktemp -d)
    [ "$harness" = compile ] && cp build-fuzz/corpus/compile/* "$scratch"/
    "$fuzzer" "$scratch" "${common[@]}" "${findings[@]}" -seed=1 -runs="$runs" 2>&1 | tail -n 12 || status=1
    rm -rf "$scratch"
  else
    echo "fuzzing the ${harness} harness for ${seconds} s"
    "$fuzzer" build-fuzz/corpus/${harness} "${common[@]}" "${findings[@]}" -max_total_time="${seconds}" 2>&1 |
      tail -n 20 || status=1
  fi
done
exit "$status"
