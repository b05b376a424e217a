#pragma once

#include "beats/BeatGrid.h"

#include <cstdint>
#include <optional>
#include <string>

// The corrections a user made to a file's grid, kept as what they mean rather
// than as the beats they gave, so they apply again to the grid found at the
// next open: a tapped tempo (the tracker runs again held to it), tempo halved
// or doubled, a nudge, the meter and where a bar starts. Kept with the file's
// markers as one line of text.
//
// A plain value; any thread.

namespace loopdeck::beats {

struct GridEdits
{
    double tappedBpm = 0.0; // 0: the tracker's own tempo
    int tempoSteps = 0;     // +1 per doubling, -1 per halving of the tracked grid
    double nudgeMs = 0.0;   // every beat moved by this much (negative: earlier)
    int beatsPerBar = 0;    // 0: the meter found
    // The beat nearest this frame starts a bar (after the nudge); none: as found.
    std::optional<std::int64_t> barStartFrame;

    bool isEmpty() const { return *this == GridEdits{}; }
    bool operator==(const GridEdits &) const = default;
};

// The tracked grid (already held to tappedBpm when there is one) corrected by
// the edits: halved or doubled, nudged, the meter set, then the bar start.
BeatGrid applyEdits(const BeatGrid &tracked, const GridEdits &edits);

// "tap=121.5 tempo=-1 nudge=-12.5 meter=3 bar=123456", fields left out at
// their defaults; empty for no edits.
std::string editsText(const GridEdits &edits);
// Unknown fields are skipped (a later build may add some); a field whose value
// does not read, or lies outside what a correction can make, is left at its
// default. nullopt only when the text holds no field at all.
std::optional<GridEdits> parseEdits(const std::string &text);

} // namespace loopdeck::beats
