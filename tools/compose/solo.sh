#!/bin/sh
# Render each channel of a song source alone (every other track's order list
# emptied), two at a time: solo.sh [song] [dir] -> dir/0.wav ... dir/13.wav,
# for analyse.py --solo dir.
song=${1:-song/vellamorn.song}
dir=${2:-/tmp/solo}
mkdir -p "$dir"
for n in 0 1 2 3 4 5 6 7 8 9 10 11 12 13; do
  awk -v keep="$n" '
    /^track / { t = $2 }
    /^  order / && t != keep { print "  order 0*45"; next }
    { print }' "$song" > "$dir/$n.song"
done
for pair in "0 1" "2 3" "4 5" "6 7" "8 9" "10 11" "12 13"; do
  for n in $pair; do
    build/vellamorn-render --song "$dir/$n.song" "$dir/$n.wav" > /dev/null &
  done
  wait
done
