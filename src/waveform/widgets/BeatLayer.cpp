/*
 * Turns a beat grid into one-pixel lines and bar numbers painted straight into the given image.
 * draw works out the average beat spacing in pixels, asks densityFor which beats and bars fit at
 * that zoom, then walks only the beats inside the visible frame range.
 */
#include "waveform/widgets/BeatLayer.h"

#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/TagGeometry.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace loopdeck {

namespace {

const QColor kBeatLine(255, 255, 255, 48);
const QColor kBarLine(255, 255, 255, 90);
const QColor kBarNumber(255, 255, 255, 150);

} // namespace

BeatLayer::Density BeatLayer::densityFor(double beatPixels, int beatsPerBar, int labelPixels)
{
    Density d;
    // The negated test also catches NaN; the huge steps leave practically no bar but the first.
    if (!(beatPixels > 0))
        return {false, 1 << 30, 1 << 30};
    const double barPixels = beatPixels * std::max(1, beatsPerBar);
    d.beats = beatPixels >= kMinGap;
    // Steps grow by powers of 4, and the cap keeps the multiplication within int.
    while (d.barStep < (1 << 28) && barPixels * d.barStep < kMinGap)
        d.barStep *= 4;
    // Starting from barStep keeps every numbered bar on a drawn line. With beats 2 px apart, 4 per
    // bar and 20 px labels, bars are 8 px apart: barStep stays 1 and labelStep becomes 4.
    d.labelStep = d.barStep;
    while (d.labelStep < (1 << 28) && barPixels * d.labelStep < labelPixels)
        d.labelStep *= 4;
    return d;
}

void BeatLayer::draw(QImage &target, const WaveformViewModel &model, const beats::BeatGrid &grid, int channels,
                     int width, int height)
{
    if (grid.beats.size() < 2 || channels <= 0 || model.bytesPerPixel() <= 0)
        return;
    const std::int64_t bytesPerFrame = 2 * std::int64_t(channels);
    // The mean over the whole grid keeps the density unchanged while scrolling; two beats are
    // needed to divide by.
    const double beatFrames
        = double(grid.beats.back().frame - grid.beats.front().frame) / double(grid.beats.size() - 1);
    QPainter p(&target);
    p.setFont(TagGeometry::lineFont());
    const QFontMetrics fm(p.font());
    const int lastBar = grid.beats.back().bar;
    const Density d
        = densityFor(beatFrames * double(bytesPerFrame) / model.bytesPerPixel(), grid.beatsPerBar,
                     fm.horizontalAdvance(QString::number(std::max(lastBar, 1))) + 6);

    const std::int64_t firstFrame = model.viewStartBytes() / bytesPerFrame;
    const std::int64_t lastFrame = firstFrame + std::int64_t(width * model.bytesPerPixel()) / bytesPerFrame + 1;
    // The binary search relies on beats sorted by frame.
    auto it = std::lower_bound(grid.beats.begin(), grid.beats.end(), firstFrame,
                               [](const beats::Beat &b, std::int64_t f) { return b.frame < f; });
    const int top = TagGeometry::kStripHeight; // the tag strip stays the markers'
    const int numberY = height - 3 - fm.descent();
    for (; it != grid.beats.end() && it->frame <= lastFrame; ++it) {
        const bool bar = it->startsBar() && it->bar > 0;
        if (!bar && !d.beats)
            continue;
        // Counting from bar 1 makes a step of 4 draw bars 1, 5, 9, whatever the scroll position.
        if (bar && (it->bar - 1) % d.barStep != 0)
            continue;
        const int c = TagGeometry::lineColumn(model, it->frame * bytesPerFrame);
        if (c < 1 || c > width - 2)
            continue;
        p.fillRect(QRect(c, top, 1, height - top - 1), bar ? kBarLine : kBeatLine);
        if (bar && (it->bar - 1) % d.labelStep == 0) {
            p.setPen(kBarNumber);
            p.drawText(QPoint(c + 3, numberY), QString::number(it->bar));
        }
    }
}

} // namespace loopdeck
