#!/usr/bin/env bash
# The audio engine against its targets, on inputs made once into a cache folder:
#
#  1. stretching 10 minutes of stereo 44.1 kHz music to 75 % speed and by +2
#     semitones: loopdeck-cli render against rubberband --fine (R3 engine, offline)
#     on the same WAV; target: ours at most 1/3 of rubberband's time
#  2. open to first audio in play mode for a 60- and a 180-minute 128 kbit/s MP3
#     (bench_engine BM_OpenToFirstAudio); target: under 150 ms
#  3. peak memory (VmHWM) playing a 10- and a 180-minute MP3 with three seeks
#     (bench_engine_memory), at 100 % and at 50 % speed; target: under 150 MB and
#     not growing with the file's length (the seeks' time to first sound is shown too)
#  4. CPU cost of playback at 50 % speed, +2 semitones, both, and pass-through
#     (bench_engine BM_PlaybackCpu); target: under 10 % of one core at 50 %
#
# Builds nothing. Usage:
#   compare_engine.sh [BUILD_DIR]      (default: build/release of this checkout)
# Environment: LOOPDECK_BENCH_CACHE  folder for the inputs (default BUILD_DIR/bench-cache)
#              LOOPDECK_BENCH_RUNS   runs of each stretch command, best kept (default 1)
# Runs one measurement at a time; the whole run takes several minutes, plus the
# first time about as long again to make the inputs.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
[ -d "$build" ] || { echo "compare_engine: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
cli=$build/src/cli/loopdeck-cli
bench=$build/bench/bench_engine
memory=$build/bench/bench_engine_memory
cache=${LOOPDECK_BENCH_CACHE:-$build/bench-cache}
runs=${LOOPDECK_BENCH_RUNS:-1}

for tool in ffmpeg ffprobe rubberband jq awk; do
  command -v "$tool" >/dev/null || {
    echo "compare_engine: '$tool' is not installed (Debian: ffmpeg, rubberband-cli, jq)" >&2; exit 1; }
done
for exe in "$cli" "$bench" "$memory"; do
  [ -x "$exe" ] || {
    echo "compare_engine: missing $exe; build it first:" >&2
    echo "  cmake --build $build --target loopdeck-cli bench_engine bench_engine_memory" >&2
    exit 1
  }
done
mkdir -p "$cache"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ---------------------------------------------------------------- inputs (made once)

# Writes "$1" with the rest of the arguments as an ffmpeg command's options,
# through a temporary name, so an interrupted run leaves no half file behind.
make_once() {
  local out=$1; shift
  [ -s "$out" ] && return 0
  echo "compare_engine: making $(basename "$out") ..." >&2
  local part="${out%.*}.part.${out##*.}"
  ffmpeg -nostdin -loglevel error -y "$@" "$part"
  mv "$part" "$out"
}

# Ten minutes of stereo music: a melody whose note changes every half second with
# a plucked envelope, a bass line every two seconds, and noise bursts (a hi-hat)
# every quarter second, the two channels different.
melody_l='0.22*sin(2*PI*(220*pow(2,floor(mod(floor(t*2)*7,12))/12))*t)*exp(-4*mod(t,0.5))'
melody_r='0.18*sin(2*PI*(330*pow(2,floor(mod(floor(t*2)*5,12))/12))*t)*exp(-3*mod(t+0.25,0.5))'
bass='0.18*sin(2*PI*(55*pow(2,floor(mod(floor(t/2)*5,12))/12))*t)*exp(-1.5*mod(t,2))'
hat_l='0.06*(2*random(0)-1)*exp(-40*mod(t,0.25))'
hat_r='0.06*(2*random(1)-1)*exp(-40*mod(t+0.125,0.25))'
music=$cache/music_10min.wav
make_once "$music" -f lavfi \
  -i "aevalsrc=exprs='$melody_l+$bass+$hat_l|$melody_r+$bass+$hat_r':s=44100:d=600" -c:a pcm_s16le

# MP3s at 128 kbit/s with ffmpeg's usual LAME/Info header: the same music, repeated.
for m in 10 60 180; do
  make_once "$cache/music_${m}min.mp3" -stream_loop $(( m / 10 - 1 )) -i "$music" -c:a libmp3lame -b:a 128k
done

# ---------------------------------------------------------------- helpers

# Runs a command $runs times; sets wall and cpu to the best wall time and its CPU
# time (user + system), in seconds.
timed() {
  local best_wall="" best_cpu="" t user sys i
  for ((i = 0; i < runs; ++i)); do
    if ! t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>"$tmp/err"; } 2>&1 ); then
      echo "compare_engine: failed: $*" >&2; cat "$tmp/err" >&2; exit 1
    fi
    read -r wall user sys <<<"$t"
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  wall=$best_wall cpu=$best_cpu
}

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rows=()
row() { rows+=("$(printf '%-58s %10s %10s %6s  %s' "$@")"); }

# ---------------------------------------------------------------- 1. stretching

echo "compare_engine: stretching 10 minutes ($runs run(s) each) ..." >&2
stretch() { # label, our options, rubberband options
  local label=$1 ours=$2 theirs=$3
  local ow oc tw tc od td
  timed "$cli" render "$music" $ours -o "$tmp/ours.wav"
  ow=$wall oc=$cpu
  timed rubberband --fine -q $theirs "$music" "$tmp/theirs.wav"
  tw=$wall tc=$cpu
  od=$(duration "$tmp/ours.wav"); td=$(duration "$tmp/theirs.wav")
  row "$label, wall s" "$ow" "$tw" "$(ratio "$ow" "$tw")" "<= 0.33"
  row "$label, CPU s" "$oc" "$tc" "$(ratio "$oc" "$tc")" "<= 0.33"
  row "  output length, s" "$(printf '%.1f' "$od")" "$(printf '%.1f' "$td")" "" ""
}
stretch "75 % speed, 10 min (rubberband --fine -T 0.75)" "--speed 75" "-T 0.75"
stretch "+2 semitones, 10 min (rubberband --fine -p 2)" "--pitch 2" "-p 2"

# ---------------------------------------------------------------- 2 and 4. bench_engine

echo "compare_engine: open to first audio and playback CPU ..." >&2
LOOPDECK_BENCH_MP3_60=$cache/music_60min.mp3 LOOPDECK_BENCH_MP3_180=$cache/music_180min.mp3 \
  "$bench" --benchmark_format=json --benchmark_out="$tmp/engine.json" --benchmark_out_format=json \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true >/dev/null 2>"$tmp/err" || {
  echo "compare_engine: bench_engine failed" >&2; cat "$tmp/err" >&2; exit 1; }
if jq -e '[.benchmarks[] | select(.error_occurred == true)] | length > 0' "$tmp/engine.json" >/dev/null; then
  echo "compare_engine: bench_engine reported errors:" >&2
  jq -r '.benchmarks[] | select(.error_occurred == true) | "  \(.name): \(.error_message)"' "$tmp/engine.json" >&2
  exit 1
fi
# The median of the repetitions of one case: field of "<name>_median".
median() { jq -r --arg n "$1_median" --arg f "$2" '.benchmarks[] | select(.name == $n) | .[$f]' "$tmp/engine.json"; }
for m in 60 180; do
  row "open to first audio, $m min mp3, ms (median)" \
    "$(printf '%.1f' "$(median "BM_OpenToFirstAudio/$m/manual_time" real_time)")" "" "" "< 150"
done
row "open to first audio, first open in the process, ms" \
  "$(printf '%.1f' "$(median "BM_OpenToFirstAudio/60/manual_time" first_open_ms)")" "" "" "< 150"
for c in "tempo:-50/pitch:0/click:0|50 % speed" "tempo:0/pitch:2/click:0|+2 semitones" \
         "tempo:-25/pitch:2/click:0|75 % speed and +2 semitones" "tempo:0/pitch:0/click:0|pass-through (100 %, 0)" \
         "tempo:0/pitch:0/click:1|pass-through with the click" "tempo:-25/pitch:2/click:1|75 % and +2 with the click"; do
  target=""; [ "${c%%|*}" = "tempo:-50/pitch:0/click:0" ] && target="< 10"
  row "playback CPU, ${c#*|}, % of a core" \
    "$(printf '%.2f' "$(median "BM_PlaybackCpu/${c%%|*}" cpu_pct_of_core)")" "" "" "$target"
done

# ---------------------------------------------------------------- 3. memory

echo "compare_engine: peak memory ..." >&2
for tempo in 0 -50; do
  for m in 10 180; do
    file=$cache/music_${m}min.mp3
    json=$("$memory" "$file" --tempo "$tempo" 2>"$tmp/err") || {
      echo "compare_engine: bench_engine_memory failed on $file" >&2; cat "$tmp/err" >&2; exit 1; }
    row "peak memory (VmHWM), $m min mp3, tempo $tempo %, MB" \
      "$(jq -r '.hwm_kb / 1024 | . * 10 | round / 10' <<<"$json")" "" "" "< 150"
    if [ "$tempo" = 0 ]; then
      row "  seeks to 35/70/95 %: ms to first sound" \
        "$(jq -r '.seek_to_sound_ms | map(round | tostring) | join("/")' <<<"$json")" "" "" ""
    fi
  done
done

# ---------------------------------------------------------------- table

echo
printf '%-58s %10s %10s %6s  %s\n' "measure" "loopdeck" "peer" "ratio" "target"
printf '%s\n' "${rows[@]}"
