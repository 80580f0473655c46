#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64, runs the unit tests under
# wine, and plays the song with vellamorn.exe under wine to its end.
#
# Wine's DirectSound plays through ALSA; a temporary HOME points ALSA's
# default device at the null device, whose play cursor runs faster than real
# time, so the whole song takes about a minute. WriteConsoleA needs a console,
# so the player runs under a pseudo-terminal (script).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages g++-mingw-w64-x86-64 wine64 googletest cmake ninja-build libcli11-dev bsdutils

started=$(date +%s)
# The song compiler runs on this machine to generate the player's tables.
cmake --preset release >/dev/null
cmake --build --preset release --target vellamorn-songc
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELLAMORN_BENCH=OFF \
  -DVELLAMORN_HOST_SONGC="$PWD/build/vellamorn-songc" >/dev/null
cmake --build build-windows -j "$(nproc)"
built=$(date +%s)
echo "Cross-build: $((built - started)) s"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"

echo "Unit tests under wine:"
timeout 300 "$wine" build-windows/tests/vellamorn_tests.exe > "$scratch/tests.txt" 2>&1 || {
  cat "$scratch/tests.txt"
  echo "FAILED: the Windows unit tests" >&2
  exit 1
}
tr -d '\r' < "$scratch/tests.txt" | grep -E '\[  (PASSED|FAILED|SKIPPED) ' || true
tested=$(date +%s)

echo "vellamorn.exe under wine (null audio device):"
status=0
timeout 540 script -qec "$wine build-windows/vellamorn.exe" "$scratch/player.txt" >/dev/null || status=$?
played=$(date +%s)
# Wine's console adds cursor controls around the program's output.
output=$(tr -d '\r' < "$scratch/player.txt" | sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g')
fail=0
if [ "$status" -ne 0 ]; then echo "FAILED: vellamorn.exe exited with $status" >&2; fail=1; fi
if ! grep -q "^'Vellamorn' by Tobrisk/Quennel" <<<"$output" ||
   ! grep -q "^Synth: Mardoc/Quennel" <<<"$output"; then
  echo "FAILED: vellamorn.exe did not print its credits" >&2; fail=1
fi
if grep -q "Couldn't open DirectSound!" <<<"$output"; then
  echo "FAILED: DirectSound did not open under wine" >&2; fail=1
fi
[ "$fail" -eq 0 ] || { printf '%s\n' "$output" >&2; exit 1; }
echo "Played to the end: exit code 0, credits shown, DirectSound opened."
echo "Windows check: cross-build $((built - started)) s, tests $((tested - built)) s, song $((played - tested)) s"
