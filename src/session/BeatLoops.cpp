/*
 * Both entry points find two beat positions in frames, turn them into byte positions, and then
 * follow one path: markers are edited under Step::None, the two positions are flagged, the loop
 * region is set and one snapshot is committed. The checks that return false all come before the
 * first edit, so a refusal leaves markers and loop as they were.
 */
#include "session/BeatLoops.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "beats/Snap.h"
#include "markers/MarkerDocument.h"

#include <algorithm>
#include <utility>

namespace loopdeck {

bool loopBarsFrom(MarkerDocument &markers, const beats::BeatGrid &grid, std::int64_t bytePosition, int bars)
{
    const int bytesPerFrame = markers.player().channelInfo().bytesPerFrame();
    if (bytesPerFrame <= 0 || grid.sampleRate <= 0)
        return false;
    // The division drops a partial frame: at 4 bytes per frame, byte 4003 is in frame 1000.
    const auto loop = beats::barsFrom(grid, bytePosition / bytesPerFrame, bars);
    if (!loop)
        return false;
    const std::int64_t start = loop->first * bytesPerFrame;
    const std::int64_t end = loop->second * bytesPerFrame;
    {
        auto edit = markers.edit(MarkerDocument::Step::None);
        edit->addMarker(start, false);
        edit->addMarker(end, false);
    }
    markers.setLoopFlags(start, end);
    markers.loop().setRegion(start, end);
    markers.commitMarkerSnapshot();
    return true;
}

namespace {

// Index of the beat nearest `frame`.
std::ptrdiff_t nearestBeat(const beats::BeatGrid &grid, std::int64_t frame)
{
    const auto after = std::lower_bound(grid.beats.begin(), grid.beats.end(), frame,
                                        [](const beats::Beat &b, std::int64_t f) { return b.frame < f; });
    std::ptrdiff_t i = after - grid.beats.begin();
    // Past the last beat the index steps back to it, and a tie goes to the earlier beat: with
    // beats at 1000 and 2000, frame 1500 gives index 0. An empty grid would give -1, so the caller
    // checks the size first.
    if (i == std::ptrdiff_t(grid.beats.size())
        || (i > 0 && frame - grid.beats[std::size_t(i) - 1].frame <= grid.beats[std::size_t(i)].frame - frame))
        --i;
    return i;
}

// The boundary marker at `from` moves to `to`; when `to` already holds a
// marker, that one serves and the old one stays where it was.
void moveBoundary(MarkerDocument &markers, std::int64_t from, std::int64_t to)
{
    auto edit = markers.edit(MarkerDocument::Step::None);
    int at = -1, existing = -1;
    for (int i = 0; i < edit->count(); ++i) {
        if (std::as_const(*edit).at(i).position == from)
            at = i;
        if (std::as_const(*edit).at(i).position == to)
            existing = i;
    }
    // This also covers `from` equal to `to`, where nothing has to move.
    if (existing >= 0)
        return;
    if (at >= 0)
        edit->at(at).position = to;
    else
        edit->addMarker(to, false);
}

} // namespace

bool shiftLoopByBeats(MarkerDocument &markers, const beats::BeatGrid &grid, int beats)
{
    const Player &player = markers.player();
    const int bytesPerFrame = player.channelInfo().bytesPerFrame();
    const std::int64_t start = player.loopStart(), end = player.loopEnd();
    if (bytesPerFrame <= 0 || grid.beats.size() < 2 || beats == 0
        || (start <= 0 && end >= player.streamLength() - 1))
        return false;
    const std::ptrdiff_t s = nearestBeat(grid, start / bytesPerFrame) + beats;
    const std::ptrdiff_t e = nearestBeat(grid, end / bytesPerFrame) + beats;
    const auto count = std::ptrdiff_t(grid.beats.size());
    // A loop shorter than a beat can have both ends nearest the same beat; s >= e refuses it.
    if (s < 0 || e < 0 || s >= count || e >= count || s >= e)
        return false;
    const std::int64_t newStart = grid.beats[std::size_t(s)].frame * bytesPerFrame;
    const std::int64_t newEnd = grid.beats[std::size_t(e)].frame * bytesPerFrame;
    // Moving forward the end goes first, so the start never passes it.
    if (beats > 0) {
        // With the loop on beats 4 to 8 and a shift of 4, moving the start first would find the
        // old end marker on 8 and stay put; the end would then take that marker to 12, leaving
        // none on 8.
        moveBoundary(markers, end, newEnd);
        moveBoundary(markers, start, newStart);
    } else {
        moveBoundary(markers, start, newStart);
        moveBoundary(markers, end, newEnd);
    }
    markers.setLoopFlags(newStart, newEnd);
    markers.loop().setRegion(newStart, newEnd);
    markers.commitMarkerSnapshot();
    return true;
}

} // namespace loopdeck
