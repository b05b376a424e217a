#!/usr/bin/env bash
# Full decode of a 60-minute 128 kbit/s MP3 by loopdeck-cli against ffmpeg on one
# thread, printed as a ratio (target: 1.2 or less), and the cost of opening the file
# (loopdeck-cli info, which must not decode it).
#
# Usage: compare_decode.sh [PATH/TO/loopdeck-cli]
set -euo pipefail

cli=${1:-$(dirname "$0")/../build/release/src/cli/loopdeck-cli}
[ -x "$cli" ] || { echo "compare_decode: no loopdeck-cli at $cli" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mp3="$tmp/long.mp3"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "anoisesrc=d=3600:c=pink:a=0.3" -ac 2 -ar 44100 \
  -c:a libmp3lame -b:a 128k "$mp3"

# Best of three wall-clock times of a command, in seconds.
best() {
  local best_t=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
  done
  echo "$best_t"
}

ours=$(best "$cli" decode "$mp3" -o /dev/null)
theirs=$(best ffmpeg -nostdin -threads 1 -i "$mp3" -f null -)
open=$(best "$cli" info "$mp3")
printf 'decode 60 min mp3: loopdeck-cli %.3f s, ffmpeg -threads 1 %.3f s, ratio %.2f\n' \
  "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
printf 'open (loopdeck-cli info, whole process): %.3f s\n' "$open"
