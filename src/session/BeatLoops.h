#pragma once

#include "beats/BeatGrid.h"

#include <cstdint>

namespace loopdeck {

class MarkerDocument;

// Loops counted in bars of the open file's grid.
//
// UI thread only (the markers and the loop).

// The loop becomes `bars` bars from the start of the bar that holds the byte
// position: markers are set at its two ends (where there are none yet) and
// flagged, the loop follows, all one history step. False, and nothing
// changes, without a bar start or bars < 1.
bool loopBarsFrom(MarkerDocument &markers, const beats::BeatGrid &grid, std::int64_t bytePosition, int bars);

// The loop moves by `beats` beats of the grid (a bar: beatsPerBar of them;
// negative: earlier); each end goes to the beat that many beats from the beat
// nearest it. The markers at its ends move along (or the flags go to a marker
// already there); one history step. False, and nothing changes, when the loop
// is the whole file, the grid has no beats or the loop would leave the beats.
bool shiftLoopByBeats(MarkerDocument &markers, const beats::BeatGrid &grid, int beats);

} // namespace loopdeck
