#!/usr/bin/env bash
# Plays the peer workload with Vellamorn and with Csound and sets their costs
# side by side: the CPU time (user + sys) of each whole process, the median of
# a few runs taken in turn, as nanoseconds per voice-sample and as the ratio
# Vellamorn / Csound. Both write a 16-bit stereo WAV file of the same minute
# at 44100 Hz; neither plays in real time.
#
#   bench/peer/compare.sh [--fx] [--runs N] [--ksmps N] [--threads N] [--build DIR]
#
#   --fx          the variant with a delay and a reverberator on the bus
#   --runs N      counted runs of each program, after one warm-up each (5)
#   --ksmps N     Csound's samples per control period (the orchestra's 64)
#   --threads N   vellamorn-render's threads (1; its CPU time counts them all)
#   --build DIR   where vellamorn-render is (build)
set -euo pipefail
cd "$(dirname "$0")/../.."

variant=peer32
runs=5
ksmps=
threads=1
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --fx) variant=peer32fx ;;
    --runs) runs=$2; shift ;;
    --ksmps) ksmps=$2; shift ;;
    --threads) threads=$2; shift ;;
    --build) build=$2; shift ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done
case "$runs" in '' | *[!0-9]* | 0) echo "compare.sh: --runs takes a whole number above 0" >&2; exit 2 ;; esac

source scripts/packages.sh
if ! command -v csound >/dev/null || [ ! -x /usr/bin/time ]; then
  missing=$(missing_packages "${VELLAMORN_PEER_PACKAGES[@]}" | tr '\n' ' ')
  echo "compare.sh needs Csound and GNU time, which the build does not install. On Debian:" >&2
  echo "  sudo apt-get install -y ${missing:-${VELLAMORN_PEER_PACKAGES[*]}}" >&2
  exit 1
fi
renderer=$build/vellamorn-render
if [ ! -x "$renderer" ]; then
  echo "compare.sh: no $renderer; build it first:" >&2
  echo "  cmake --preset release && cmake --build --preset release --target vellamorn-render" >&2
  exit 1
fi

song=bench/peer/$variant.song
csd=bench/peer/$variant.csd
voice_samples=$(sed -n 's/^# voice-samples: \([0-9]*\)$/\1/p' "$song")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

vellamorn_cmd=("$renderer" -q --threads "$threads" --song "$song" --end 1:00 "$work/vellamorn.wav")
csound_cmd=(csound -d -m0 -W -o "$work/csound.wav" ${ksmps:+--ksmps="$ksmps"} "$csd")

# One run of a command: appends its user + sys seconds to FILE.
timed() {
  local file=$1
  shift
  if ! /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/log" 2>&1; then
    echo "compare.sh: this failed: $*" >&2
    cat "$work/log" >&2
    exit 1
  fi
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time" >>"$file"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/vellamorn" && : >"$work/csound"
timed /dev/null "${vellamorn_cmd[@]}"
timed /dev/null "${csound_cmd[@]}"
# In turn, so that a machine that drifts slower or faster weighs on both.
for ((i = 0; i < runs; i++)); do
  timed "$work/vellamorn" "${vellamorn_cmd[@]}"
  timed "$work/csound" "${csound_cmd[@]}"
done

v=$(median "$work/vellamorn")
c=$(median "$work/csound")
echo "$variant: 32 voices, 60 s at 44100 Hz stereo, $voice_samples voice-samples;" \
  "median CPU time (user + sys) of $runs runs each"
awk -v v="$v" -v c="$c" -v n="$voice_samples" -v t="$threads" -v k="${ksmps:-64}" 'BEGIN {
  printf "  %-24s %7.3f s  %6.2f ns per voice-sample\n", "Vellamorn (--threads " t ")", v, v * 1e9 / n
  printf "  %-24s %7.3f s  %6.2f ns per voice-sample\n", "Csound (ksmps " k ")", c, c * 1e9 / n
  printf "  CPU ratio Vellamorn / Csound: %.2f\n", v / c
}'
echo "  each run (s): Vellamorn $(tr '\n' ' ' <"$work/vellamorn")| Csound $(tr '\n' ' ' <"$work/csound")"
