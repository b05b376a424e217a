#!/usr/bin/env bash
# The file list's length scan against ffprobe:
#  1. 200 one-minute MP3 files (CBR with and without the Xing/LAME header, VBR)
#     and 50 files of the other formats (WAV, FLAC, Ogg Vorbis, Ogg Opus, M4A,
#     WMA), measured by the length scanner with an empty cache, against
#     `ffprobe -show_entries format=duration` run once per file
#     (target: at most a quarter of ffprobe's time);
#  2. every length checked against the number of samples a full ffmpeg decode
#     gives (the exact length), and ffprobe's duration against it as well;
#  3. a second scan of a folder of 1000 files whose lengths are all in the cache
#     (target: within 100 ms).
# The music is cut from the game music in /usr/share/games/etr when installed,
# else tones are used.
#
# Usage: compare_length_scan.sh [PATH/TO/bench_length_scan]
set -euo pipefail

bench=${1:-$(dirname "$0")/../build/release/bench/bench_length_scan}
[ -x "$bench" ] || { echo "compare_length_scan: no bench_length_scan at $bench" >&2; exit 1; }
work=$(mktemp -d /tmp/loopdeck-lengths.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/masters" "$work/distinct" "$work/scan" "$work/hits"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
now() { date +%s%N; }

# Ten one-minute 44.1 kHz stereo masters.
mapfile -t music < <(ls /usr/share/games/etr/music/*.ogg 2>/dev/null || true)
for i in $(seq 0 9); do
  if [ ${#music[@]} -gt 0 ]; then
    ff -stream_loop -1 -i "${music[$((i % ${#music[@]}))]}" -t 60 -ar 44100 -ac 2 "$work/masters/m$i.wav"
  else
    ff -f lavfi -i "sine=f=$((220 + 40 * i)):d=60" -ar 44100 -ac 2 "$work/masters/m$i.wav"
  fi
done

# Distinct files: 30 MP3 (10 of each kind) and 12 of the other formats.
for i in $(seq 0 9); do
  ff -i "$work/masters/m$i.wav" -c:a libmp3lame -b:a $((128 + 32 * (i % 3)))k "$work/distinct/cbr_xing_$i.mp3"
  ff -i "$work/masters/m$i.wav" -c:a libmp3lame -b:a 160k -write_xing 0 "$work/distinct/cbr_plain_$i.mp3"
  ff -i "$work/masters/m$i.wav" -c:a libmp3lame -q:a $((i % 7)) "$work/distinct/vbr_$i.mp3"
done
for i in 0 1; do
  cp "$work/masters/m$i.wav" "$work/distinct/pcm_$i.wav"
  ff -i "$work/masters/m$((i + 2)).wav" -c:a flac "$work/distinct/flac_$i.flac"
  ff -i "$work/masters/m$((i + 4)).wav" -c:a libvorbis -q:a 4 "$work/distinct/vorbis_$i.ogg"
  ff -i "$work/masters/m$((i + 6)).wav" -c:a libopus -b:a 96k "$work/distinct/opus_$i.ogg"
  ff -i "$work/masters/m$((i + 8)).wav" -c:a aac -b:a 160k "$work/distinct/aac_$i.m4a"
  ff -i "$work/masters/m$i.wav" -c:a wmav2 -b:a 128k "$work/distinct/wma_$i.wma"
done

# The scanned folder: 200 MP3 and 50 others, copies of the distinct files.
mp3s=("$work"/distinct/*.mp3)
others=($(ls "$work"/distinct/* | grep -v '\.mp3$'))
for k in $(seq 0 199); do
  f=${mp3s[$((k % ${#mp3s[@]}))]}
  cp "$f" "$work/scan/$(printf 'song %03d' "$k").${f##*.}"
done
for k in $(seq 0 49); do
  f=${others[$((k % ${#others[@]}))]}
  cp "$f" "$work/scan/$(printf 'other %03d' "$k").${f##*.}"
done
sync

# Warm the page cache for both sides alike.
cat "$work"/scan/* >/dev/null

# ffprobe, once per file.
start=$(now)
for f in "$work"/scan/*; do
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" >/dev/null
done
ffprobe_ms=$((($(now) - start) / 1000000))

# The scanner (first pass: empty cache).
"$bench" "$work/scan" "$work/cache-scan" --lengths >"$work/ours.txt"
ours_ms=$(awk '/^first scan/ { print $5 }' "$work/ours.txt")
printf '250 files (200 mp3, 50 other): length scanner %s ms, ffprobe per file %s ms, ratio %.3f (target <= 0.25)\n' \
  "$ours_ms" "$ffprobe_ms" "$(echo "$ours_ms / $ffprobe_ms" | bc -l)"
grep -E '^(second scan|lengths that differ)' "$work/ours.txt" | sed 's/^/  250 files: /'

# Exactness on the distinct files: our frames against a full ffmpeg decode, and
# ffprobe's duration (rounded to frames) against the same.
exact=0 total=0 probe_off=0
first_copy='^(song 0[0-2][0-9]|other 0(0[0-9]|1[01]))\.'
while IFS=$'\t' read -r path frames rate; do
  name=$(basename "$path")
  # The first copy of each distinct file: song 000-029, other 000-011.
  [[ "$name" =~ $first_copy ]] || continue
  total=$((total + 1))
  channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$path")
  decoded=$(($(ffmpeg -nostdin -v error -i "$path" -f s16le - | wc -c) / (2 * channels)))
  if [ "$decoded" = "$frames" ]; then
    exact=$((exact + 1))
  else
    echo "  differs: $name ours $frames, full ffmpeg decode $decoded"
  fi
  probed=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$path")
  if [ "$(printf '%.0f' "$(echo "$probed * $rate" | bc -l)")" != "$decoded" ]; then
    probe_off=$((probe_off + 1))
  fi
done < <(grep -P '\t' "$work/ours.txt")
echo "lengths equal to the sample count of a full ffmpeg decode: $exact of $total distinct files; ffprobe's duration (in frames) differs from that count for $probe_off of them"

# 1000 files, all cache hits on the second pass (hard links: a thousand entries
# without a thousand copies).
mapfile -t scanned < <(ls "$work/scan")
for k in $(seq 0 999); do
  f=${scanned[$((k % ${#scanned[@]}))]}
  ln "$work/scan/$f" "$work/hits/$(printf 'hit %04d' "$k") ${f##* }"
done
"$bench" "$work/hits" "$work/cache-hits" | sed 's/^/  1000 files: /'
