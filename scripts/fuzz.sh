#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz/) and runs them.
#   scripts/fuzz.sh [SECONDS]  explores for SECONDS (60 by default) per
#                              harness. The compiler's harness starts from the
#                              song sources of the tree, the payload harness
#                              from their payloads (written by
#                              vellamorn_payload_seeds), the render harness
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
cmake --build build-fuzz -j "$(nproc)" --target vellamorn_compile_fuzzer vellamorn_render_fuzzer \
  vellamorn_payload_fuzzer vellamorn_payload_seeds

mkdir -p build-fuzz/corpus/compile build-fuzz/corpus/render build-fuzz/corpus/payload build-fuzz/findings
songs=(song/vellamorn.song tests/songs/*.song examples/*.song)
cp "${songs[@]}" build-fuzz/corpus/compile/
build-fuzz/tests/fuzz/vellamorn_payload_seeds build-fuzz/corpus/payload "${songs[@]}"
common=(-len_control=0 -timeout=20 -rss_limit_mb=6144 -print_final_stats=1)
status=0
for harness in compile render payload; do
  fuzzer=build-fuzz/tests/fuzz/vellamorn_${harness}_fuzzer
  findings=(-artifact_prefix=build-fuzz/findings/${harness}-)
  # A payload holds a whole song's tables: the built-in song's take more
  # than any source the other harnesses need.
  findings+=(-max_len=$([ "$harness" = payload ] && echo 65536 || echo 4096))
  if [ "$mode" = ci ]; then
    regressions=(tests/fuzz/regressions/${harness}/*)
    if [ -e "${regressions[0]}" ]; then
      echo "replaying ${#regressions[@]} earlier findings on the ${harness} harness"
      "$fuzzer" "${common[@]}" "${findings[@]}" "${regressions[@]}" 2>&1 | tail -n 3 || status=1
    fi
    # About a minute each on one core.
    case $harness in
      compile) runs=300000 ;;
      render) runs=4000 ;;
      payload) runs=4000 ;;
    esac
    echo "fuzzing the ${harness} harness: ${runs} inputs from seed 1"
    scratch=$(mktemp -d)
    [ "$harness" != render ] && cp build-fuzz/corpus/${harness}/* "$scratch"/
    "$fuzzer" "$scratch" "${common[@]}" "${findings[@]}" -seed=1 -runs="$runs" 2>&1 | tail -n 12 || status=1
    rm -rf "$scratch"
  else
    echo "fuzzing the ${harness} harness for ${seconds} s"
    "$fuzzer" build-fuzz/corpus/${harness} "${common[@]}" "${findings[@]}" -max_total_time="${seconds}" 2>&1 |
      tail -n 20 || status=1
  fi
done
exit "$status"
