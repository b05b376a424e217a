#include "beats/Snap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace loopdeck::beats {

std::int64_t snapFrame(const BeatGrid &grid, std::int64_t frame, bool toBar)
{
    std::optional<std::int64_t> best;
    // Beats are few enough (thousands) for a walk; a bar start can lie far
    // from the nearest beat, so both kinds look at every candidate.
    for (const Beat &b : grid.beats) {
        if (toBar && !b.startsBar())
            continue;
        if (!best || std::llabs(b.frame - frame) < std::llabs(*best - frame))
            best = b.frame;
        else if (b.frame > frame)
            break; // further beats only get further away
    }
    return best.value_or(frame);
}

std::optional<std::pair<std::int64_t, std::int64_t>> barsFrom(const BeatGrid &grid, std::int64_t frame, int bars)
{
    std::vector<std::int64_t> starts;
    for (const Beat &b : grid.beats)
        if (b.startsBar())
            starts.push_back(b.frame);
    if (starts.empty() || bars < 1)
        return std::nullopt;
    const auto after = std::upper_bound(starts.begin(), starts.end(), frame);
    const std::size_t first = after == starts.begin() ? 0 : std::size_t(after - starts.begin()) - 1;
    const std::size_t last = first + std::size_t(bars);
    std::int64_t end = 0;
    if (last < starts.size()) {
        end = starts[last];
    } else {
        const double barFrames = grid.bpm > 0 ? 60.0 * grid.sampleRate / grid.bpm * grid.beatsPerBar : 0.0;
        end = starts.back() + std::llround(barFrames * double(last - (starts.size() - 1)));
    }
    end = std::min(end, grid.lengthFrames - 1);
    if (end <= starts[first])
        return std::nullopt;
    return std::pair{starts[first], end};
}

} // namespace loopdeck::beats
