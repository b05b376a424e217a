/*
 * Maps byte positions to logical columns through the view model and paints them into the images it
 * is given. drawHighlight decides whether a region is shown and picks the main or overview
 * mapping, then leaves the painting to drawRegionColumns, which works on device pixel edges.
 * drawLines goes its own way, placing each loop end in both images through PositionLine.
 */
#include "waveform/widgets/LoopLayer.h"

#include "ui/Theme.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/DevicePixels.h"
#include "waveform/widgets/PositionLine.h"
#include "waveform/widgets/TagGeometry.h"

#include <QPainter>

#include <algorithm>

using namespace loopdeck::devicepixels;

namespace loopdeck {

void LoopLayer::drawRegionColumns(QImage &target, int c1, int c2, bool hover, bool invert)
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalW = nearestInt(target.width() / dpr);
    const int logicalH = nearestInt(target.height() / dpr);
    c1 = std::max(0, c1);
    c2 = std::min(logicalW - 1, c2);
    if (c2 < c1)
        return;
    const int x0 = nearestInt(c1 * dpr);
    // The right edge is where column c2 + 1 begins, so adjoining regions meet without gap or
    // overlap. At ratio 1.5, columns 1 to 2 cover device pixels 2 and 3.
    const int x1 = std::min(target.width(), nearestInt((c2 + 1) * dpr));
    // Hover takes precedence over invert, so the strip highlight is a sheen in either mode.
    if (invert && !hover) {
        for (int y = 0; y < target.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(target.scanLine(y));
            // The mask leaves the alpha byte alone.
            for (int x = x0; x < x1; ++x)
                line[x] = line[x] ^ 0x00FFFFFFu; // opaque pixels: |pixel − white| per channel
        }
        return;
    }
    const int bottom = hover ? std::min(TagGeometry::kStripHeight, logicalH) : logicalH;
    QPainter p(&target);
    // The painter takes logical units, so the rounded device edges are divided back by the ratio.
    p.fillRect(QRectF(x0 / dpr, 1, (x1 - x0) / dpr, bottom - 1), theme::sheen(hover ? 100 : 30));
}

void LoopLayer::drawHighlight(QImage &target, const WaveformViewModel &model, std::int64_t a, std::int64_t b,
                              bool hover, bool invert, bool overview, const FrameInputs &in)
{
    if ((a == 0 && b >= in.streamLength - 1 && !in.forceLoopHighlight) || in.markerCount == 0 || a == b)
        return;
    const int c1 = overview ? model.overviewHighlightColumn(a) : model.highlightColumn(a);
    const int c2 = overview ? model.overviewHighlightColumn(b) : model.highlightColumn(b);
    drawRegionColumns(target, c1, c2, hover, invert);
}

void LoopLayer::drawLines(QImage &wave, QImage &overview, const WaveformViewModel &model, const FrameInputs &in,
                          int width)
{
    auto visible = [&](int c) { return c >= 0 && c <= width - 1; };
    auto loopLine = [&](std::int64_t pos) {
        const int c = TagGeometry::lineColumn(model, pos);
        if (visible(c))
            PositionLine::draw(wave, c, theme::kLoopLine, false);
        // Clamping keeps a position at the very end in the last overview column; the main view
        // drops what falls outside.
        const int oc = std::min(model.overviewColumn(pos), width - 1);
        if (visible(oc))
            PositionLine::draw(overview, oc, theme::kLoopLine, true);
    };
    if (in.loopStart != 0)
        loopLine(in.loopStart);
    // With a stream length of 1000, an end at 998 gets a line and one at 999 does not.
    if (in.loopEnd < in.streamLength - 1)
        loopLine(in.loopEnd);
}

} // namespace loopdeck
