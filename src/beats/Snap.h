#pragma once

#include "beats/BeatGrid.h"

#include <cstdint>
#include <optional>
#include <utility>

// Where positions land with snapping on, and the loops counted in bars. Frames
// of the decoded stream, as in the grid. Any thread.

namespace loopdeck::beats {

// The frame of the beat nearest `frame` (with toBar, of the nearest bar start);
// `frame` itself when the grid has no such beat. A tie goes to the earlier one.
std::int64_t snapFrame(const BeatGrid &grid, std::int64_t frame, bool toBar);

// `bars` bars from the start of the bar that holds `frame` (a frame before the
// first bar start: from that one): its first frame and the first frame of the
// bar after them. Past the last tracked bar the bars keep the grid's tempo; the
// end stops at the file's last frame. nullopt when the grid has no bar start.
std::optional<std::pair<std::int64_t, std::int64_t>> barsFrom(const BeatGrid &grid, std::int64_t frame, int bars);

} // namespace loopdeck::beats
