#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64, runs the unit tests under
# wine, plays the song with vellamorn.exe under wine to its end, and makes
# the starter song into a Windows program that plays to its end too and
# writes the very frames the renderer writes here.
#
# Wine's DirectSound plays through ALSA; a temporary HOME points ALSA's
# default device at the null device, whose play cursor runs faster than real
# time, so the whole song takes about a minute. WriteConsoleA needs a console,
# so the player runs under a pseudo-terminal (script).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
source scripts/windows-build.sh
ensure_packages wine64 bsdutils

started=$(date +%s)
windows_build
cmake --build --preset release --target vellamorn-render >/dev/null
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

echo "The starter song as a Windows program, under wine:"
build/vellamorn-songc -w examples/starter.song --exe "$scratch/starter.exe" --player build-windows/vellamorn-player.exe
status=0
(cd "$scratch" && timeout 300 script -qec "$wine starter.exe" player.txt >/dev/null) || status=$?
output=$(tr -d '\r' < "$scratch/player.txt" | sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g')
title=$(sed -n 's/^title "\([^"]*\)".*/\1/p' examples/starter.song)
if [ "$status" -ne 0 ]; then echo "FAILED: starter.exe exited with $status" >&2; fail=1; fi
if ! grep -qF "'$title'" <<<"$output"; then echo "FAILED: starter.exe did not print its credits" >&2; fail=1; fi
if grep -q "Couldn't open DirectSound!" <<<"$output"; then echo "FAILED: starter.exe opened no DirectSound" >&2; fail=1; fi
# Written instead of played: the renderer's frames here, as long and but for
# the last bit of a few samples the same (the C runtime's pow, exp and sin on
# Windows round otherwise than glibc's in a few cases). A real difference in
# the program (another song, a lost block) changes far more bytes.
(cd "$scratch" && timeout 120 "$wine" starter.exe --wav starter.wav >/dev/null 2>&1) ||
  { echo "FAILED: starter.exe --wav" >&2; fail=1; }
build/vellamorn-render --quiet --song examples/starter.song --format raw "$scratch/starter.raw"
bytes=$(stat -c %s "$scratch/starter.raw")
differing=$({ cmp -l <(tail -c +45 "$scratch/starter.wav") "$scratch/starter.raw" 2>/dev/null || true; } | wc -l)
if [ "$(($(stat -c %s "$scratch/starter.wav") - 44))" -ne "$bytes" ] || [ "$differing" -gt $((bytes / 10000)) ]; then
  echo "FAILED: starter.exe --wav wrote other frames than vellamorn-render ($differing of $bytes bytes differ)" >&2
  fail=1
fi
[ "$fail" -eq 0 ] || { printf '%s\n' "$output" >&2; exit 1; }
echo "Played to the end with exit code 0; --wav wrote the renderer's $bytes bytes, $differing of them different."
made=$(date +%s)
echo "Windows check: cross-build $((built - started)) s, tests $((tested - built)) s, song $((played - tested)) s," \
  "song program $((made - played)) s"
