#pragma once

#include "waveform/widgets/FrameInputs.h"

#include <QImage>

#include <cstdint>

namespace loopdeck {

class WaveformViewModel;

// The loop over the waveform: the highlight of its region (and of the region
// under the mouse in the tag strip) and the lines at its ends, in the main view
// and the overview. Holds nothing between ticks. UI thread only.
class LoopLayer
{
public:
    // Lights bytes a … b: the loop's region, or with `hover` the region under the
    // mouse (the tag strip only). Nothing when there are no markers, when a == b,
    // or for a whole-file loop that is not to be drawn as a selection.
    static void drawHighlight(QImage &target, const WaveformViewModel &model, std::int64_t a, std::int64_t b,
                              bool hover, bool invert, bool overview, const FrameInputs &in);
    // Logical columns c1 … c2 lit (hover: brighter, over the tag strip only) or,
    // with invert, turned to their negative.
    static void drawRegionColumns(QImage &target, int c1, int c2, bool hover, bool invert);
    // The lines at the loop's ends that are not the file's ends, in both views.
    static void drawLines(QImage &wave, QImage &overview, const WaveformViewModel &model, const FrameInputs &in,
                          int width);
};

} // namespace loopdeck
