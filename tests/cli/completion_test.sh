#!/usr/bin/env bash
# The bash completions of loopdeck-cli and loopdeck, loaded into a bare bash
# (no bash-completion package, no profile) as the completion loader would:
# commands, the options of each command, and files by their type.
# Usage: completion_test.sh COMPLETION_FOLDER AUDIO_FILE_TYPES_HEADER
set -u
folder=${1:?usage: completion_test.sh COMPLETION_FOLDER AUDIO_FILE_TYPES_HEADER}
header=${2:?usage: completion_test.sh COMPLETION_FOLDER AUDIO_FILE_TYPES_HEADER}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/sub folder" "$work/files/data"
touch "$work/files/take.wav" "$work/files/Song.MP3" "$work/files/notes.txt" "$work/files/set.m3u" \
      "$work/files/out.ogg" "$work/files/gm.sf2" "$work/files/take.cue"

cat > "$work/check.bash" <<'CHECK'
failures=0
# complete PROGRAM WORD... : COMPREPLY for the last word, through the function
# that `complete -p` names, as readline would call it.
complete_words()
{
    local registered function
    registered=$(complete -p "$1") || { echo "no completion for $1"; return 1; }
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
}
# expect "WORDS" "EXPECTED": the sorted replies, blank-separated.
expect()
{
    local words=$1 want=$2 got
    local -a split
    read -ra split <<<"$words"
    # A line that ends in a blank completes a new, empty word.
    [[ $words == *" " ]] && split+=("")
    complete_words "${split[@]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$words' completes to '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

source "$FOLDER/loopdeck-cli" || exit 1
source "$FOLDER/loopdeck" || exit 1
for program in loopdeck-cli loopdeck; do
    complete -p "$program" >/dev/null || { echo "FAIL: complete -p $program"; failures=$((failures + 1)); }
done

cd "$FILES" || exit 1
expect "loopdeck-cli ren" "render"
expect "loopdeck-cli " "--help --version beats decode export history info list markers presets render"
expect "loopdeck-cli history --" "--csv --data-dir --json --soundfont"
expect "loopdeck-cli beats x.wav --" "--data-dir --json --soundfont"
expect "loopdeck-cli render x.wav --sp" "--speed"
expect "loopdeck-cli render x.wav --f" "--from"
expect "loopdeck-cli decode x.wav --re" "--region"
expect "loopdeck-cli render x.wav --lo" "--loop --loops"
expect "loopdeck-cli export x.wav --re" "--regions"
expect "loopdeck-cli list --j" "--json"
expect "loopdeck-cli markers x.wav --" "--add --data-dir --export --import --json --replace --soundfont"
expect "loopdeck-cli markers " "Song.MP3 data out.ogg sub folder take.wav"
expect "loopdeck-cli markers x.wav --export " "data notes.txt sub folder take.cue"
expect "loopdeck-cli markers x.wav --import take.cue " "data notes.txt sub folder take.cue"
expect "loopdeck-cli markers x.wav --import take.cue --add " "Song.MP3 data out.ogg sub folder take.wav"
expect "loopdeck-cli decode --sp" ""                      # decode has no sound options
expect "loopdeck-cli render " "Song.MP3 data out.ogg sub folder take.wav"
expect "loopdeck-cli list " "Song.MP3 data out.ogg set.m3u sub folder take.wav"
expect "loopdeck-cli render x.wav -o " "Song.MP3 data out.ogg sub folder take.wav"
expect "loopdeck-cli decode x.wav -o " "data sub folder take.wav"
expect "loopdeck-cli render x.wav --data-dir " "data sub folder"
expect "loopdeck-cli render x.wav --soundfont " "data gm.sf2 sub folder"
expect "loopdeck-cli render x.wav --rate 4" "44100 48000"
expect "loopdeck-cli render x.wav --from " ""
expect "loopdeck --" "-- --audio --data-dir --help --no-single-instance --version"
expect "loopdeck --audio " "default null"
expect "loopdeck " "Song.MP3 data out.ogg set.m3u sub folder take.wav"
expect "loopdeck --data-dir " "data sub folder"

# Every type the player opens is offered, in both files.
for ext in $EXTENSIONS; do
    touch "x.$ext"
    expect "loopdeck-cli info x.$ext" "x.$ext"
    expect "loopdeck x.$ext" "x.$ext"
done
exit $((failures > 0))
CHECK

# The player's own list of extensions, from the header that defines it.
extensions=$(grep -o '"[^"]*\.mp3[^"]*"' "$header" | tr -d '".')
[ -n "$extensions" ] || { echo "no extension list in $header"; exit 1; }

FOLDER=$folder FILES=$work/files EXTENSIONS=$extensions bash --norc --noprofile "$work/check.bash"
