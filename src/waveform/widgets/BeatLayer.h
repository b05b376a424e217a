#pragma once

#include "beats/BeatGrid.h"

#include <QImage>

#include <cstdint>

namespace loopdeck {

class WaveformViewModel;

// The beat grid over the waveform: a faint line at every beat, a stronger one
// at every bar start and the bar's number at the foot of the view. Drawn before
// the loop, the markers and the position lines, and kept out of the tag strip,
// so it never hides them. Lines closer than kMinGap pixels thin out: first only
// the bars are drawn, then every 4th bar (every 16th, …); the numbers thin out
// the same way until they fit. Holds nothing between ticks. UI thread only.
class BeatLayer
{
public:
    static constexpr int kMinGap = 6; // logical pixels between two drawn lines

    // What is drawn at a zoom: every beat (1 beat, every bar), or bars only,
    // every `barStep`-th one; numbers on every `labelStep`-th bar.
    struct Density
    {
        bool beats = true;
        int barStep = 1;
        int labelStep = 1;
        bool operator==(const Density &) const = default;
    };
    // beatPixels: pixels between two beats; labelPixels: the widest number's room.
    static Density densityFor(double beatPixels, int beatsPerBar, int labelPixels);

    static void draw(QImage &target, const WaveformViewModel &model, const beats::BeatGrid &grid, int channels,
                     int width, int height);
};

} // namespace loopdeck
