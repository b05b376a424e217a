#!/usr/bin/env bash
# The waveform scan of a 60-minute 128 kbit/s MP3 (decode and peak reduction on the
# scanner thread) against ffmpeg decoding the same file on one thread, as a ratio
# (target: 1.25 or less).
#
# Usage: compare_scan.sh [PATH/TO/bench_waveform]
set -euo pipefail

bench=${1:-$(dirname "$0")/../build/release/bench/bench_waveform}
[ -x "$bench" ] || { echo "compare_scan: no bench_waveform at $bench" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mp3="$tmp/long.mp3"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "anoisesrc=d=3600:c=pink:a=0.3" -ac 2 -ar 44100 \
  -c:a libmp3lame -b:a 128k "$mp3"

# Best of three wall-clock times of ffmpeg, in seconds.
best=""
for _ in 1 2 3; do
  s=$(date +%s.%N)
  ffmpeg -nostdin -threads 1 -i "$mp3" -f null - >/dev/null 2>&1
  e=$(date +%s.%N)
  t=$(echo "$e - $s" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done

# The scan benchmark runs three times; its minimum real time in milliseconds.
ours_ms=$(LOOPDECK_BENCH_SCAN_FILE="$mp3" "$bench" --benchmark_filter='BM_ScanMp3' \
  --benchmark_repetitions=1 --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_ScanMp3/ { print $3 }' | head -1)
ours=$(echo "$ours_ms / 1000" | bc -l)
printf 'scan 60 min mp3: loopdeck %.3f s, ffmpeg -threads 1 -f null %.3f s, ratio %.2f\n' \
  "$ours" "$best" "$(echo "$ours / $best" | bc -l)"
