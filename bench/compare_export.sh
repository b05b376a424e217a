#!/usr/bin/env bash
# Export against ffmpeg on the same machine in the same run: a whole-file export
# of a 10-minute 44.1 kHz stereo MP3 at 100 % with no effect, by loopdeck-cli
# render, against ffmpeg decoding the same MP3 and encoding with the same encoder
# and settings:
#
#   MP3  128 kbps CBR  ffmpeg -i in.mp3 -c:a libmp3lame -b:a 128k   target <= 1.15
#   Ogg  quality 3     ffmpeg -i in.mp3 -c:a libvorbis -q:a 3       target <= 1.15
#   WMA  128 kbps      ffmpeg -i in.mp3 -c:a wmav2 -b:a 128k        target <= 1.15
#   WAV                ffmpeg -i in.mp3 -c:a pcm_s16le              (shown only)
#   MP3 at 75 % speed  rubberband --fine -T 0.75 on the decoded WAV, then the
#                      same libmp3lame encode (shown only; with
#                      LOOPDECK_BENCH_STRETCH=1, as rubberband --fine takes
#                      many minutes)
#
# and the peak memory (VmHWM) of the MP3 export of a 10- and a 60-minute file,
# which must not grow with the length.
#
# The music is real where the game music of extremetuxracer is installed
# (/usr/share/games/etr/music, Ogg Vorbis, looped to ten minutes), else a
# synthetic melody. Builds nothing. Usage:
#   compare_export.sh [BUILD_DIR]      (default: build/release of this checkout)
# Environment: LOOPDECK_BENCH_CACHE  folder for the inputs (default BUILD_DIR/bench-cache)
#              LOOPDECK_BENCH_RUNS   runs of each command, best kept (default 1)
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
[ -d "$build" ] || { echo "compare_export: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
cli=$build/src/cli/loopdeck-cli
cache=${LOOPDECK_BENCH_CACHE:-$build/bench-cache}
runs=${LOOPDECK_BENCH_RUNS:-1}

for tool in ffmpeg ffprobe rubberband awk; do
  command -v "$tool" >/dev/null || {
    echo "compare_export: '$tool' is not installed (Debian: ffmpeg, rubberband-cli)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "compare_export: missing $cli; build it first: cmake --build $build --target loopdeck-cli" >&2; exit 1; }
mkdir -p "$cache"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Writes "$1" with the rest of the arguments as an ffmpeg command's options,
# through a temporary name, so an interrupted run leaves no half file behind.
make_once() {
  local out=$1; shift
  [ -s "$out" ] && return 0
  echo "compare_export: making $(basename "$out") ..." >&2
  local part="${out%.*}.part.${out##*.}"
  ffmpeg -nostdin -loglevel error -y "$@" "$part"
  mv "$part" "$out"
}

etr=/usr/share/games/etr/music
if compgen -G "$etr/*.ogg" >/dev/null; then
  kind="real music (extremetuxracer's game music, looped)"
  if [ ! -s "$cache/export_music_10min.mp3" ]; then
    # Every track at 44.1 kHz stereo, the list twice, cut at ten minutes.
    list=$tmp/tracks.txt k=0
    for f in "$etr"/*.ogg; do
      k=$((k + 1))
      ffmpeg -nostdin -loglevel error -y -i "$f" -ar 44100 -ac 2 -c:a pcm_s16le "$tmp/track$k.wav"
    done
    for pass in 1 2; do for ((i = 1; i <= k; ++i)); do printf "file '%s'\n" "$tmp/track$i.wav"; done; done >"$list"
    make_once "$cache/export_music_10min.mp3" -f concat -safe 0 -i "$list" -t 600 -c:a libmp3lame -b:a 128k
  fi
else
  kind="a synthetic melody"
  melody='0.22*sin(2*PI*(220*pow(2,floor(mod(floor(t*2)*7,12))/12))*t)*exp(-4*mod(t,0.5))'
  make_once "$cache/export_music_10min.mp3" -f lavfi -i "aevalsrc=exprs='$melody|$melody':s=44100:d=600" \
    -c:a libmp3lame -b:a 128k
fi
music=$cache/export_music_10min.mp3
make_once "$cache/export_music_60min.mp3" -stream_loop 5 -i "$music" -c copy

# Runs a command $runs times; sets wall to the best wall time in seconds.
timed() {
  local best="" t i
  for ((i = 0; i < runs; ++i)); do
    if ! t=$( { TIMEFORMAT='%R'; time "$@" >/dev/null 2>"$tmp/err"; } 2>&1 ); then
      echo "compare_export: failed: $*" >&2; cat "$tmp/err" >&2; exit 1
    fi
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  wall=$best
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

rows=()
row() { rows+=("$(printf '%-44s %9s %9s %6s  %s' "$@")"); }

echo "compare_export: 10 minutes of $kind, $runs run(s) each ..." >&2
compare() { # label, our options + output, peer options + output, target
  local label=$1 ours=$2 theirs=$3 target=$4 ow
  timed "$cli" render "$music" $ours
  ow=$wall
  timed ff -i "$music" $theirs
  row "$label, wall s" "$ow" "$wall" "$(ratio "$ow" "$wall")" "$target"
}
compare "MP3 128 kbps (libmp3lame)" "-o $tmp/o.mp3" "-c:a libmp3lame -b:a 128k $tmp/t.mp3" "<= 1.15"
compare "Ogg Vorbis q3 (libvorbis)" "--quality 3 -o $tmp/o.ogg" "-c:a libvorbis -q:a 3 $tmp/t.ogg" "<= 1.15"
compare "WMA 128 kbps (wmav2)" "--bitrate 128 -o $tmp/o.wma" "-c:a wmav2 -b:a 128k $tmp/t.wma" "<= 1.15"
compare "WAV" "-o $tmp/o.wav" "-c:a pcm_s16le $tmp/t.wav" ""

# 75 % speed: ours in one pass against rubberband's finer engine plus the encoder.
if [ "${LOOPDECK_BENCH_STRETCH:-0}" = 1 ]; then
  timed "$cli" render "$music" --speed 75 -o "$tmp/o75.mp3"
  ow=$wall
  peer75() {
    rubberband --fine -q -T 0.75 "$tmp/t.wav" "$tmp/t75.wav" && ff -i "$tmp/t75.wav" -c:a libmp3lame -b:a 128k "$tmp/t75.mp3"
  }
  timed peer75
  row "MP3 at 75 % speed (rubberband --fine + lame)" "$ow" "$wall" "$(ratio "$ow" "$wall")" "(the peer's decode not counted)"
fi

# Peak memory of the export itself, 10 and 60 minutes.
hwm() { # file -> MB
  "$cli" render "$1" -o "$tmp/m.mp3" &
  local pid=$! peak=0 kb
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb
    sleep 0.05
  done
  wait "$pid"
  awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }'
}
row "peak memory (VmHWM), 10 min MP3 export, MB" "$(hwm "$music")" "" "" "flat in length"
row "peak memory (VmHWM), 60 min MP3 export, MB" "$(hwm "$cache/export_music_60min.mp3")" "" "" "flat in length"

printf '%-44s %9s %9s %6s  %s\n' "measure" "ours" "ffmpeg" "ratio" "target"
printf '%s\n' "${rows[@]}"
