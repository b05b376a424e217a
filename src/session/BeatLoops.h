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

} // namespace loopdeck
