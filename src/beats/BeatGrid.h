#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file's beat grid: where its beats fall, which of them start bars, its tempo
// and its key. Positions are frames of the decoded stream (the file's own rate),
// so a beat's byte position is frame x channels x 2 like every player position.
//
// An empty beat list means "No steady beat found": the analysis ran and found no
// beat it trusts (silence, speech, rubato, a very short file). The key and the
// confidence are still filled in as far as they were measured.
//
// A plain value: copy it, compare it, hand it to any thread.

namespace loopdeck::beats {

struct Beat
{
    std::int64_t frame = 0; // decoded-stream frame where the beat falls
    int bar = 0;            // 1 for the first whole bar; 0 for the beats of a pickup before it
    int beatInBar = 1;      // 1 = this beat starts its bar

    bool startsBar() const { return beatInBar == 1; }
    bool operator==(const Beat &) const = default;
};

enum class GridSource : std::uint8_t {
    Analysis, // tracked from the sound
    Midi,     // taken from a MIDI file's tempo map and time signatures: exact
};

struct BeatGrid
{
    int sampleRate = 0;          // frames per second of the decoded stream
    std::int64_t lengthFrames = 0; // the decoded stream's length: beats lie in [0, lengthFrames)
    std::vector<Beat> beats;     // ascending frames; empty: no steady beat
    double bpm = 0.0;            // the prevailing tempo (0 without beats)
    int beatsPerBar = 4;         // the prevailing meter, 2..12 for an analysed grid
    std::string key;             // e.g. "A minor"; empty when no key was found
    double keyCertainty = 0.0;   // 0..1: share of the music that agrees with `key`
    double confidence = 0.0;     // 0..1: how clearly the beats stand out of the sound
    GridSource source = GridSource::Analysis;

    bool hasBeats() const { return !beats.empty(); }
    bool keyIsSure() const;
    bool operator==(const BeatGrid &) const = default;
};

// Below this confidence an analysed grid is dropped ("No steady beat found").
inline constexpr double kSteadyBeatThreshold = 0.35;
// Below this certainty a key is shown as a guess ("A minor?").
inline constexpr double kSureKeyThreshold = 0.6;
// Shorter files are not analysed for a beat: a few bars cannot show a steady one.
inline constexpr double kShortestForBeatSeconds = 5.0;

// The text a user is shown when the grid has no beats.
inline constexpr char kNoSteadyBeat[] = "No steady beat found";

// The key as shown: "A minor", "A minor?" when unsure, empty when none.
std::string keyText(const BeatGrid &grid);

// Name of key index 0..23: 0..11 major from C upwards, 12..23 minor from C.
std::string keyName(int index);

// The tempo from the beats themselves: 60 x rate / the beat interval of the
// line that fits them best (a gap of about two intervals counts two beats).
double gridBpm(const std::vector<Beat> &beats, int sampleRate);

} // namespace loopdeck::beats
