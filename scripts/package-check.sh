#!/usr/bin/env bash
# Builds the Debian package from the Release build in build/ (reusing what
# ./test built), checks its fields and contents, unpacks it into a temporary
# folder and runs the unpacked programs: their --version and --help, the song
# compiler on a song from the package's examples, the renderer on a short
# song, the live player on a second of it, man on their manual pages (with
# a SEE ALSO that names the installed documentation's folder) and bash on
# their completion; and it makes a song into a program with the unpacked
# compiler and player, for Linux (which it runs) and for Windows (built here
# by MinGW-w64 and carried by the package). The package is left in
# build/package/.
# VELLAMORN_BUILD_DIR names another Release build folder to use.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/windows-build.sh
ensure_packages
ensure_packages "${VELLAMORN_PACKAGING_PACKAGES[@]}"

started=$(date +%s)
# The Windows player, for vellamorn-songc --exe NAME.exe.
windows_build vellamorn-player >/dev/null
windowsPlayer=$PWD/build-windows/vellamorn-player.exe
build=${VELLAMORN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLAMORN_WINDOWS_PLAYER="$windowsPlayer" >/dev/null
build=$(realpath "$build")
cmake --build "$build" --target vellamorn vellamorn-render vellamorn-songc vellamorn-play vellamorn-player \
  vellamorn_man_pages >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B package >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/package/vellamorn_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAILED: cpack made no single package" >&2; exit 1; }
deb=${debs[0]}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
failed() { echo "FAILED: $*" >&2; fail=1; }

# The control fields.
info=$(dpkg-deb --info "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = vellamorn ] || failed "Package is '$(field Package)'"
[[ "$(field Version)" == "$version"-* ]] || failed "Version '$(field Version)' is not the project's $version"
[ "$(field Section)" = sound ] || failed "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || failed "no Maintainer"
[ -n "$(field Description)" ] || failed "no Description"
for library in libsdl2 libsndfile1 libsamplerate0 libebur128 libncurses; do
  grep -q "$library" <<<"$(field Depends)" || failed "Depends does not name $library: $(field Depends)"
done

# The contents: the programs, their manual pages and bash completion, the
# docs and the examples, and nothing else (no tests, no benchmarks).
contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
expected=(/usr/share/doc/vellamorn/README.md)
for program in vellamorn vellamorn-render vellamorn-songc vellamorn-play; do
  expected+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz"
             "/usr/share/bash-completion/completions/$program")
done
expected+=(/usr/lib/vellamorn/vellamorn-player /usr/lib/vellamorn/vellamorn-player.exe)
for doc in docs/*.md; do expected+=("/usr/share/doc/vellamorn/$doc"); done
for song in examples/*.song; do
  [ -e "$song" ] && expected+=("/usr/share/doc/vellamorn/$song")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || failed "the package lacks $path"
done
# Beyond those, only more of the documentation.
unexpected=$(grep -v -e '/$' -e '^/usr/share/doc/vellamorn/' <<<"$contents" |
             grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || failed "the package holds more than it should:" $unexpected

# The unpacked programs, run from where the package puts them.
dpkg -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
# The player answers --help and --version without audio; should it ever
# start to play instead, SDL's silent driver and the time limit stop it.
export SDL_AUDIODRIVER=dummy
for program in vellamorn vellamorn-render vellamorn-songc vellamorn-play; do
  answer=$(timeout 20 "$bin/$program" --version) || failed "$program --version exited with $?"
  [ "$answer" = "$program $version" ] || failed "$program --version said '$answer'"
  timeout 20 "$bin/$program" --help >"$scratch/help.txt" || failed "$program --help exited with $?"
  grep -q "^Usage: \(.*/\)\?$program " "$scratch/help.txt" || failed "$program --help gives no usage line"
done

songs=("$scratch"/root/usr/share/doc/vellamorn/examples/*.song)
song=${songs[0]}
[ -f "$song" ] || song=tests/songs/subtractive.song
"$bin/vellamorn-songc" "$song" || failed "vellamorn-songc rejected $song"
for output in "$scratch/song.wav" "$scratch/song.flac"; do
  timeout 120 "$bin/vellamorn-render" --quiet --song "$song" "$output" || failed "vellamorn-render exited with $?"
done
[ "$(head -c 4 "$scratch/song.wav")" = RIFF ] || failed "vellamorn-render wrote no WAV file"
[ "$(head -c 4 "$scratch/song.flac")" = fLaC ] || failed "vellamorn-render wrote no FLAC file"
# A second of the song live, through SDL's disk driver, without a terminal.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/play.raw" timeout 60 "$bin/vellamorn-play" --end 0:01 "$song" \
  </dev/null >/dev/null 2>&1 || failed "vellamorn-play exited with $?"
[ "$(stat -c %s "$scratch/play.raw" 2>/dev/null || echo 0)" -ge 176400 ] || failed "vellamorn-play played no second"

# The song made into programs by the unpacked compiler, from the unpacked
# players it finds beside itself.
"$bin/vellamorn-songc" -w "$song" --exe "$scratch/song-program" || failed "vellamorn-songc --exe failed"
"$bin/vellamorn-songc" -w "$song" --exe "$scratch/song-program.exe" || failed "vellamorn-songc --exe .exe failed"
[ "$(head -c 2 "$scratch/song-program.exe" 2>/dev/null)" = MZ ] || failed "vellamorn-songc wrote no Windows program"
timeout 120 "$scratch/song-program" --wav "$scratch/program.wav" || failed "the song program --wav exited with $?"
timeout 120 "$bin/vellamorn-render" --quiet --song "$song" --format raw "$scratch/song.raw" || failed "vellamorn-render raw"
cmp -s <(tail -c +45 "$scratch/program.wav") "$scratch/song.raw" ||
  failed "the song program wrote other frames than vellamorn-render"
# Played live for a moment, then ended with Ctrl+C as a listener would.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/program.raw" "$scratch/song-program" \
  >"$scratch/credits.txt" 2>/dev/null &
player=$!
for _ in $(seq 300); do [ -s "$scratch/program.raw" ] && break; sleep 0.1; done
sleep 1
kill -INT "$player" 2>/dev/null || true
wait "$player" || failed "the song program exited with $? after Ctrl+C"
[ -s "$scratch/credits.txt" ] || failed "the song program printed no credits"
[ "$(stat -c %s "$scratch/program.raw" 2>/dev/null || echo 0)" -ge 176400 ] || failed "the song program played no second"
programSizes="song programs $(stat -c %s "$scratch/song-program") bytes (xz -9: $(xz -9 -c "$scratch/song-program" | wc -c)), \
$(stat -c %s "$scratch/song-program.exe") for Windows (xz -9: $(xz -9 -c "$scratch/song-program.exe" | wc -c))"

for page in "$scratch"/root/usr/share/man/man1/*.1.gz; do
  gzip -t "$page" || failed "$page is not gzip'd whole"
  name=$(basename "$page" .1.gz)
  shown=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  grep -q "^SYNOPSIS" <<<"$shown" || failed "man -l $page shows no synopsis"
  grep -q "^ *$name " <<<"$shown" || failed "man -l $page does not name $name"
  seeAlso=$(sed -n '/^SEE ALSO/,$p' <<<"$shown")
  for other in vellamorn vellamorn-render vellamorn-songc vellamorn-play; do
    [ "$other" = "$name" ] || grep -q "$other(1)" <<<"$seeAlso" || failed "$page: SEE ALSO does not name $other(1)"
  done
  grep -q "installed in /usr/share/doc/vellamorn:" <<<"$seeAlso" ||
    failed "$page: SEE ALSO does not name /usr/share/doc/vellamorn"
done

# The completion as bash loads it for each program, asked what Tab offers.
for program in vellamorn vellamorn-render vellamorn-songc vellamorn-play; do
  completion=$scratch/root/usr/share/bash-completion/completions/$program
  offered=$(PATH="$bin:$PATH" bash -c 'source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vellamorn_complete "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' - "$completion" "$program" --v) || failed "$completion does not load"
  [ "$offered" = --version ] || failed "$program --v<Tab> offered '$offered'"
done
offered=$(PATH="$bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(vellamorn-render --format ""); COMP_CWORD=2
  _vellamorn_complete vellamorn-render "" --format; printf "%s\n" "${COMPREPLY[@]}"' - \
  "$scratch/root/usr/share/bash-completion/completions/vellamorn-render")
grep -qx flac <<<"$offered" || failed "vellamorn-render --format <Tab> offered no flac: $offered"

[ "$fail" -eq 0 ] || exit 1
files=$(grep -cv '/$' <<<"$contents")
echo "Package check: $deb, $(stat -c %s "$deb") bytes, $files files ($(field Depends)); $programSizes;" \
  "$(($(date +%s) - started)) s"
