#pragma once

#include "beats/BeatGrid.h"
#include "markers/MarkerRecord.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace loopdeck {

// What one refresh tick draws over the waveform.
struct FrameInputs
{
    std::int64_t playPosition = 0;
    std::int64_t streamLength = 0;
    int rate = 0;
    int channels = 0;
    int mouseX = -1; // logical column of the mouse in the main view; -1: no mouse line
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    int markerCount = 0;
    // The markers in collection order (the last one's tag is on top); null: none.
    const std::vector<MarkerRecord> *markers = nullptr;
    bool forceLoopHighlight = false;
    bool invertSelection = false;
    bool hideMarkers = false;     // Q held: no marker lines, tags or loop lines
    bool stripLine = false;       // a faint line under the tag strip
    bool hover = false;           // a region under the mouse to highlight
    std::int64_t hoverStart = 0;
    std::int64_t hoverEnd = 0;
    bool showZoomText = false;
    QString zoomText;             // already "zoom: …"
    int zoomRectLeft = 0;
    bool building = false;        // a scan runs: re-render every tick
    const beats::BeatGrid *grid = nullptr; // the beat grid to draw; null: none
};

} // namespace loopdeck
