#!/usr/bin/env bash
# The beat analysis measured, in one run:
#
# 1. accuracy: every General MIDI file with a drum part in a folder (by default
#    the openmsx set) is rendered by loopdeck-cli's own MIDI render, encoded to
#    MP3 by ffmpeg, and the grid of the MP3 is compared with the beats of the
#    MIDI file's tempo map (bench_beats compare): a table per file, then the
#    share of files with F >= 0.90 at +-70 ms (goal: 90 %), with the bar starts
#    right (goal: 85 %; right = at least 75 % of the bar starts found lie on
#    the file's), and at half or double tempo, before and after one tapped tempo;
#    the median offset of the beats from the file's (ms) and the share of them
#    that lie half a beat off;
# 2. cost: processor time of the analysis per minute of audio (goal: 1 s or
#    less) and the peak resident set on a 3-minute and a 3-hour MP3 (the long
#    one is the short one repeated, copied without re-encoding).
#
# Usage: compare_beats.sh [BUILD_DIR] [MIDI_FOLDER]
set -euo pipefail

build=${1:-$(dirname "$0")/../build/release}
folder=${2:-/usr/share/games/openttd/baseset/openmsx}
cli=$build/src/cli/loopdeck-cli
bench=$build/bench/bench_beats
command -v ffmpeg >/dev/null || { echo "compare_beats: needs ffmpeg" >&2; exit 1; }
command -v jq >/dev/null || { echo "compare_beats: needs jq" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

results=$tmp/results.jsonl
: >"$results"
for midi in "$folder"/*.mid; do
  "$bench" drums "$midi" || continue
  name=$(basename "$midi" .mid)
  "$cli" render "$midi" -o "$tmp/$name.wav" >/dev/null
  ffmpeg -loglevel error -y -i "$tmp/$name.wav" -b:a 192k "$tmp/$name.mp3"
  rm -f "$tmp/$name.wav"
  "$bench" compare "$midi" "$tmp/$name.mp3" >>"$results" || echo "compare_beats: $name failed" >&2
done

echo "file | ref BPM | BPM | tempo | F | bar starts right | confidence | F after tap | tempo after tap | median offset ms | off-beat share"
echo "---|---|---|---|---|---|---|---|---|---|---"
jq -r '[(.file | split("/") | last), .referenceBpm, .bpm, .tempo, .f, .barStartsRight, .confidence, .fAfterTap, .tempoAfterTap, .offsetMs, .offBeat] | map(tostring) | join(" | ")' "$results"
jq -s '{files: length,
        fAtLeast090: (map(select(.f >= 0.90)) | length),
        barStartsRight: (map(select(.barStartsRight >= 0.75)) | length),
        halfOrDouble: (map(select(.tempo == "half" or .tempo == "double")) | length),
        otherTempo: (map(select(.tempo != "same" and .tempo != "half" and .tempo != "double")) | length),
        fAtLeast090AfterTap: (map(select(.fAfterTap >= 0.90)) | length),
        halfOrDoubleAfterTap: (map(select(.tempoAfterTap == "half" or .tempoAfterTap == "double")) | length),
        meanF: (map(.f) | add / length)}' "$results"

# Cost: the longest rendered piece as a 3-minute and a 3-hour MP3.
first=$(ls "$tmp"/*.mp3 | head -1)
ffmpeg -loglevel error -y -stream_loop -1 -i "$first" -t 180 -c copy "$tmp/short.mp3"
ffmpeg -loglevel error -y -stream_loop -1 -i "$first" -t 10800 -c copy "$tmp/long.mp3"
"$bench" analyse "$tmp/short.mp3"
"$bench" analyse "$tmp/long.mp3"
