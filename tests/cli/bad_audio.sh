#!/usr/bin/env bash
# Damaged audio files through loopdeck-cli: every fixture, cut off at many
# points and with bytes overwritten at the same points, goes through info,
# decode and render. Each run must end by itself within LIMIT seconds (a guard
# against hangs, not a speed goal) with status 0 or a one-line failure (status
# 1), and without a sanitizer report. Prints how many runs it made and the
# slowest one.
#
# Usage: bad_audio.sh LOOPDECK_CLI FIXTURE_DIR [LIMIT_SECONDS]
set -euo pipefail

usage="usage: bad_audio.sh LOOPDECK_CLI FIXTURE_DIR [LIMIT_SECONDS]"

if [ "${1:-}" = "--one" ]; then
  # One run: --one LIMIT WORKDIR CLI ARGS...; prints "ms status" and keeps stderr.
  shift
  limit=$1 work=$2
  shift 2
  # A MIDI file's render first loads the General MIDI soundfont's index (about a
  # second of a 150 MB font on a quiet machine): a fixed cost, not a hang.
  if [[ " $* " =~ \.(mid|midi|kar)[\ .] ]]; then limit=$((limit * 3)); fi
  log=$(mktemp "$work/run.XXXXXX")
  start=$(date +%s%N)
  status=0
  timeout -s KILL "$limit" "$@" >/dev/null 2>"$log.err" || status=$?
  end=$(date +%s%N)
  { echo "$(((end - start) / 1000000)) $status ${*:2}"; } >"$log"
  exit 0
fi

cli=$(realpath "${1:?$usage}")
fixtures=${2:?$usage}
limit=${3:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/runs"
# A sanitizer report must not pass for a clean failure (status 1).
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:exitcode=86:halt_on_error=1"

shopt -s nullglob
files=("$fixtures"/*.*)
[ ${#files[@]} -gt 0 ] || { echo "no fixtures in $fixtures"; exit 1; }

# The damaged copies: cut at each point, and 16 bytes overwritten there (0xFF
# at even points, pseudo-random bytes at odd ones).
n=0
for source in "${files[@]}"; do
  base=$(basename "$source")
  ext=${base##*.}
  size=$(stat -c %s "$source")
  points=(0 4 16 44 100 512 4096)
  for pct in 10 25 50 75 90; do points+=($((size * pct / 100))); done
  points+=($((size - 1)))
  k=0
  for p in "${points[@]}"; do
    [ "$p" -lt "$size" ] || continue
    k=$((k + 1))
    n=$((n + 1))
    head -c "$p" "$source" >"$work/in/$n-${base%.*}-cut$p.$ext"
    n=$((n + 1))
    damaged="$work/in/$n-${base%.*}-hit$p.$ext"
    cp "$source" "$damaged"
    if [ $((k % 2)) -eq 0 ]; then
      printf '\xff%.0s' {1..16} | dd of="$damaged" bs=1 seek="$p" conv=notrunc status=none
    else
      RANDOM=$p
      noise=""
      for _ in {1..16}; do noise+=$(printf '\\%03o' $((RANDOM % 256))); done
      printf "$noise" | dd of="$damaged" bs=1 seek="$p" conv=notrunc status=none
    fi
  done
done

# Every copy through the three commands, as many at once as there are cores. The
# render plays half a second of stereo (or a second of mono) twice at 80 %.
self=$(realpath "$0")
# A damaged MIDI file may now describe a song of up to two hours, which takes a
# minute to synthesize: its decode stops after ten seconds (the whole file is
# still read and checked when it opens).
for f in "$work"/in/*; do
  range=""
  case "$f" in *.mid | *.midi | *.kar) range="--end 1764000" ;; esac
  printf '%s\0' "$cli info $f" "$cli decode $f $range -o /dev/null" "$cli render $f --end 88200 --speed 80 --loops 2 -o $f.raw"
done | xargs -0 -P "$(nproc)" -n 1 sh -c "exec \"$self\" --one $limit $work/runs \$0"

runs=0 failures=0 slowest=0 slowestRun=""
for log in "$work"/runs/run.??????; do
  read -r ms status command <"$log"
  runs=$((runs + 1))
  if [ "$ms" -gt "$slowest" ]; then slowest=$ms slowestRun=$command; fi
  problem=""
  if [ "$status" -eq 137 ]; then
    problem="no end within its time limit"
  elif [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    problem="status $status"
  elif grep -q -e "runtime error" -e "Sanitizer" "$log.err"; then
    problem="sanitizer report"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL ($problem): loopdeck-cli $command"
    head -20 "$log.err"
  fi
done

echo "bad_audio: $runs runs on $n damaged copies of ${#files[@]} fixtures, $failures failed," \
  "slowest $slowest ms (loopdeck-cli $slowestRun)"
[ "$failures" -eq 0 ]
