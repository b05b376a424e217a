#include "session/BeatLoops.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "beats/Snap.h"
#include "markers/MarkerDocument.h"

namespace loopdeck {

bool loopBarsFrom(MarkerDocument &markers, const beats::BeatGrid &grid, std::int64_t bytePosition, int bars)
{
    const int bytesPerFrame = markers.player().channelInfo().bytesPerFrame();
    if (bytesPerFrame <= 0 || grid.sampleRate <= 0)
        return false;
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

} // namespace loopdeck
