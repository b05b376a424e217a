#!/usr/bin/env bash
# The stretch qualities (Fast, Best, Voice) against rubberband --fine (Rubber
# Band's R3 engine, offline, its command-line tool) on the same inputs:
#
#  1. cost: a minute of real music at 50 % speed and +2 semitones, loopdeck-cli
#     render --quality MODE against rubberband --fine -T 0.5 -p 2; CPU seconds,
#     the ratio, and the render's real-time factor (seconds of sound per CPU
#     second, one thread)
#  2. playing: the CPU the render thread of the player takes per second heard at
#     50 % and +2 semitones (bench_engine BM_PlaybackCpuQuality), as a share of
#     one core and as a real-time factor
#  3. purity: two tones a semitone apart (440 and 466.16 Hz) at 50 % speed: the
#     share of the output's energy within 10 Hz of the two tones, and the rest
#     in dB (the engine tests' measure)
#  4. formants: a sung vowel (196 Hz) raised by 4 semitones: the spectral
#     centroid, input against output (a kept envelope keeps it; rubberband with
#     and without -F, its formant option, for reference)
#
# The music: LOOPDECK_BENCH_MUSIC, else the first Ogg file of Debian's
# frozen-bubble-data or extremetuxracer-data, else a generated piece; its first
# minute as 44.1 kHz stereo WAV.
# Builds nothing. Usage:
#   compare_stretch_quality.sh [BUILD_DIR]   (default: build/release of this checkout)
# Needs ffmpeg, rubberband (Debian: rubberband-cli), jq.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
[ -d "$build" ] || { echo "compare_stretch_quality: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
cli=$build/src/cli/loopdeck-cli
bench=$build/bench/bench_engine
measure=$build/bench/stretch_quality_measure

for tool in ffmpeg ffprobe rubberband jq awk; do
  command -v "$tool" >/dev/null || {
    echo "compare_stretch_quality: '$tool' is not installed (Debian: ffmpeg, rubberband-cli, jq)" >&2; exit 1; }
done
for exe in "$cli" "$bench" "$measure"; do
  [ -x "$exe" ] || {
    echo "compare_stretch_quality: missing $exe; build it first:" >&2
    echo "  cmake --build $build --target loopdeck-cli bench_engine stretch_quality_measure" >&2
    exit 1
  }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
modes=(fast best voice)

# ---------------------------------------------------------------- inputs

music=${LOOPDECK_BENCH_MUSIC:-}
if [ -z "$music" ]; then
  for f in /usr/share/games/frozen-bubble/snd/frozen-mainzik-1p.ogg /usr/share/games/extremetuxracer/music/*.ogg; do
    [ -f "$f" ] && { music=$f; break; }
  done
fi
excerpt=$tmp/excerpt.wav
if [ -n "$music" ]; then
  ffmpeg -nostdin -loglevel error -y -i "$music" -t 60 -ar 44100 -ac 2 -c:a pcm_s16le "$excerpt"
  source_name=$(basename "$music")
else
  ffmpeg -nostdin -loglevel error -y -f lavfi -i \
    "aevalsrc=exprs='0.22*sin(2*PI*(220*pow(2,floor(mod(floor(t*2)*7,12))/12))*t)*exp(-4*mod(t,0.5))+0.18*sin(2*PI*55*t)|0.18*sin(2*PI*(330*pow(2,floor(mod(floor(t*2)*5,12))/12))*t)*exp(-3*mod(t+0.25,0.5))+0.18*sin(2*PI*55*t)':s=44100:d=60" \
    -c:a pcm_s16le "$excerpt"
  source_name="generated piece"
fi
twotone=$tmp/twotone.wav
ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc=exprs='0.3*sin(2*PI*440*t)+0.3*sin(2*PI*466.16*t)':s=44100:d=20" \
  -c:a pcm_s16le "$twotone"
vowel=$tmp/vowel.wav
"$measure" vowel "$vowel"

# ---------------------------------------------------------------- helpers

# Sets cpu (user + system seconds) of one run of the command.
timed() {
  local t user sys
  if ! t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>"$tmp/err"; } 2>&1 ); then
    echo "compare_stretch_quality: failed: $*" >&2; cat "$tmp/err" >&2; exit 1
  fi
  read -r _ user sys <<<"$t"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rows=()
row() { rows+=("$(printf '%-62s %12s %12s %8s' "$@")"); }

# ---------------------------------------------------------------- 1. cost

echo "compare_stretch_quality: rendering a minute of $source_name ..." >&2
timed rubberband --fine -q -T 0.5 -p 2 "$excerpt" "$tmp/theirs.wav"
theirs=$cpu
row "rubberband --fine -T 0.5 -p 2, CPU s" "" "$theirs" ""
for m in "${modes[@]}"; do
  timed "$cli" render "$excerpt" --speed 50 --pitch 2 --quality "$m" -o "$tmp/ours.wav"
  out=$(duration "$tmp/ours.wav")
  row "$m: render 50 % +2, CPU s (vs rubberband --fine)" "$cpu" "$theirs" "$(ratio "$cpu" "$theirs")"
  row "  real-time factor (s of sound per CPU s)" "$(ratio "$out" "$cpu")" "$(ratio "$out" "$theirs")" ""
done

# ---------------------------------------------------------------- 2. playing

echo "compare_stretch_quality: playback CPU ..." >&2
"$bench" --benchmark_filter='BM_PlaybackCpuQuality' --benchmark_format=json --benchmark_out="$tmp/engine.json" \
  --benchmark_out_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true >/dev/null 2>"$tmp/err" || {
  echo "compare_stretch_quality: bench_engine failed" >&2; cat "$tmp/err" >&2; exit 1; }
for q in 0 1 2; do
  pct=$(jq -r --arg n "BM_PlaybackCpuQuality/quality:$q/tempo:-50/pitch:2_median" \
        '.benchmarks[] | select(.name == $n) | .cpu_pct_of_core' "$tmp/engine.json")
  row "${modes[$q]}: playing 50 % +2, % of a core (real-time factor)" "$(printf '%.1f' "$pct")" "" \
      "$(awk -v p="$pct" 'BEGIN { printf "%.1f", 100 / p }')"
done

# ---------------------------------------------------------------- 3. purity

echo "compare_stretch_quality: purity ..." >&2
rubberband --fine -q -T 0.5 "$twotone" "$tmp/theirs.wav" 2>/dev/null
read -r p db < <("$measure" purity "$tmp/theirs.wav" 440 466.16)
row "purity, two tones at 50 %: rubberband --fine (rest in dB)" "" "$p" "$db"
for m in "${modes[@]}"; do
  "$cli" render "$twotone" --speed 50 --quality "$m" -o "$tmp/ours.wav" >/dev/null
  read -r p db < <("$measure" purity "$tmp/ours.wav" 440 466.16)
  row "purity, two tones at 50 %: $m (rest in dB)" "$p" "" "$db"
done

# ---------------------------------------------------------------- 4. formants

echo "compare_stretch_quality: formants ..." >&2
row "centroid of the vowel, Hz" "$("$measure" centroid "$vowel")" "" ""
for m in "${modes[@]}"; do
  "$cli" render "$vowel" --pitch 4 --quality "$m" -o "$tmp/ours.wav" >/dev/null
  row "centroid at +4 semitones, Hz: $m" "$("$measure" centroid "$tmp/ours.wav")" "" ""
done
rubberband --fine -q -p 4 "$vowel" "$tmp/theirs.wav" 2>/dev/null
row "centroid at +4 semitones, Hz: rubberband --fine -p 4" "" "$("$measure" centroid "$tmp/theirs.wav")" ""
rubberband --fine -q -F -p 4 "$vowel" "$tmp/theirs.wav" 2>/dev/null
row "centroid at +4 semitones, Hz: rubberband --fine -F -p 4" "" "$("$measure" centroid "$tmp/theirs.wav")" ""

# ---------------------------------------------------------------- table

echo
echo "music: $source_name, first 60 s"
printf '%-62s %12s %12s %8s\n' "measure" "loopdeck" "rubberband" "ratio"
printf '%s\n' "${rows[@]}"
