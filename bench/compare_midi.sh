#!/usr/bin/env bash
# A General MIDI file rendered whole by loopdeck-cli against the fluidsynth
# command line (fluidsynth -F out.wav -r 44100 FONT FILE) with the same soundfont,
# as a ratio of processor time (target: 1.2 or less), plus bench_midi's figures:
# open to first audio, real-time factor and peak memory.
#
# Usage: compare_midi.sh FILE.mid [BUILD_DIR] [SOUNDFONT]
set -euo pipefail

midi=${1:?usage: compare_midi.sh FILE.mid [BUILD_DIR] [SOUNDFONT]}
build=${2:-$(dirname "$0")/../build/release}
font=${3:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
cli=$build/src/cli/loopdeck-cli
command -v fluidsynth >/dev/null || { echo "compare_midi: needs the fluidsynth program" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Best of three processor times (user + system) of a command, in seconds.
best() {
  local best_t=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%U %S' -o "$tmp/time" "$@" >/dev/null 2>&1
    local t
    t=$(awk '{ print $1 + $2 }' "$tmp/time")
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
  done
  echo "$best_t"
}

ours=$(best "$cli" decode "$midi" --soundfont "$font" -o "$tmp/ours.wav")
theirs=$(best fluidsynth -ni -q -F "$tmp/theirs.wav" -r 44100 "$font" "$midi")
printf 'render %s: loopdeck-cli %.2f s, fluidsynth %.2f s (processor time), ratio %.2f\n' \
  "$(basename "$midi")" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
"$build/bench/bench_midi" "$midi" --soundfont "$font"
