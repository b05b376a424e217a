/*
 * Draws the waveform view and the overview strip into images that the widgets show. For the main
 * view m_cleanWave holds the bare waveform and m_waveBuffer the finished frame; for the strip
 * m_overviewBuffer is the bare picture and m_overviewFrame the finished one. A tick copies or
 * redraws the bare pictures, then lays the grid, lines, highlights, markers and text over the
 * frames, so the costly waveform is not redrawn for a moving position. setSize() has to come
 * first, since it creates the images.
 */
#include "waveform/widgets/WaveformRenderer.h"

#include "common/TimeFormat.h"
#include "ui/Theme.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/BeatLayer.h"
#include "waveform/widgets/DevicePixels.h"
#include "waveform/widgets/LoopLayer.h"
#include "waveform/widgets/PositionLine.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace loopdeck::devicepixels;

namespace loopdeck {

namespace {

const QColor &kLineColour = theme::kLightText;

} // namespace

void WaveformRenderer::setSize(int width, int height, qreal dpr)
{
    // At least one pixel each way, since a QImage of no size is null and cannot be painted.
    width = std::max(1, width);
    height = std::max(1, height);
    // An unchanged size keeps the pictures. Past this point they come out blank, and the caller
    // has to render the overview and mark the wave dirty again.
    if (width == m_width && height == m_height && dpr == m_dpr && !m_waveBuffer.isNull())
        return;
    m_width = width;
    m_height = height;
    m_dpr = dpr;
    m_waveBuffer = makeImage(width, height, dpr);
    m_cleanWave = m_waveBuffer.copy();
    m_overviewBuffer = makeImage(width, kOverviewHeight, dpr);
    m_overviewFrame = m_overviewBuffer.copy();
    clear();
    clearOverview();
}

void WaveformRenderer::clear()
{
    WaveLayer::tile(m_waveBuffer, theme::kBackgroundTile);
    drawFrame(m_waveBuffer, theme::kFrame, true);
    // The clean copy is emptied too, or the next composeFrame() would bring the old waveform back.
    m_cleanWave = m_waveBuffer.copy();
}

void WaveformRenderer::clearOverview()
{
    WaveLayer::tile(m_overviewBuffer, theme::kBackgroundTile);
    drawFrame(m_overviewBuffer, theme::kFrame, false);
    m_overviewFrame = m_overviewBuffer.copy();
}

void WaveformRenderer::renderOverview(WaveformViewModel &model, audio::DecodeStream *scanStream)
{
    if (!model.hasPeaks())
        return;
    // The model's window is borrowed for the whole file and put back below, with its columns
    // rebuilt; otherwise the main view would be left showing the whole file.
    const std::int64_t start = model.viewStart(), end = model.viewEnd();
    model.setWindow(0, model.frameCount() - 1);
    model.buildView(true, scanStream);
    renderWaveform(m_overviewBuffer,
                   {model.viewLeft().data(), model.viewRight().data(), model.viewLeft().size()},
                   model.ditherTable());
    drawFrame(m_overviewBuffer, theme::kFrame, false);
    m_overviewFrame = m_overviewBuffer.copy();
    model.setWindow(start, end);
    model.buildView(true, scanStream);
}

void WaveformRenderer::drawFrame(QImage &target, const QColor &colour, bool topEdge)
{
    const qreal dpr = target.devicePixelRatio();
    const int t = devicePx(1, dpr);
    const int w = target.width(), h = target.height();
    const QRgb c = colour.rgba();
    // The strip passes false and so has no line along its upper edge.
    if (topEdge)
        fillDeviceRect(target, 0, 0, w, t, c);
    fillDeviceRect(target, 0, h - t, w, t, c);
    fillDeviceRect(target, 0, 0, t, h, c);
    fillDeviceRect(target, w - t, 0, t, h, c);
}

void WaveformRenderer::drawZoomText(QImage &target, const QString &text, int zoomRectLeft)
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalW = nearestInt(target.width() / dpr);
    const int logicalH = nearestInt(target.height() / dpr);
    QPainter p(&target);
    p.setFont(lineFont());
    const QFontMetrics fm(p.font());
    // The text starts 2 pixels right of the zoom rectangle's left edge but ends 4 short of the
    // image's: in a view 800 wide, a 100 wide text with the rectangle at 750 goes to min(752, 696)
    // = 696.
    const int x = std::min(zoomRectLeft + 2, logicalW - fm.horizontalAdvance(text) - 4);
    const int th = fm.boundingRect(u"0123456789"_s).height();
    p.setPen(Qt::black);
    // The black copy, one pixel right and down, is drawn first as a shadow for the white text.
    p.drawText(QPoint(x + 1, logicalH - th - 1 + fm.ascent()), text);
    p.setPen(Qt::white);
    p.drawText(QPoint(x, logicalH - th - 2 + fm.ascent()), text);
}

QImage WaveformRenderer::zoomRectImage(int width, bool outlined, qreal dpr)
{
    QImage image = makeImage(std::max(1, width), kOverviewHeight - 1, dpr);
    // Clears the pixels before the early return, so a rectangle without outline is fully
    // transparent.
    image.fill(Qt::transparent);
    if (!outlined)
        return image;
    QPainter p(&image);
    const double t = 1.0;
    const int h = kOverviewHeight - 1;
    auto frame = [&](double x0, double y0, double x1, double y1, const QColor &c) {
        p.fillRect(QRectF(x0, y0, x1 - x0, t), c);
        p.fillRect(QRectF(x0, y1 - t, x1 - x0, t), c);
        p.fillRect(QRectF(x0, y0, t, y1 - y0), c);
        p.fillRect(QRectF(x1 - t, y0, t, y1 - y0), c);
    };
    // Two nested one-pixel frames, the inner inset by one on all sides. x1 and y1 lie just outside
    // a frame, hence the `- t`.
    frame(0, 0, width, h, theme::kAccent);
    frame(1, 1, width - 1, h - 1, theme::kWaveFrame);
    return image;
}

void WaveformRenderer::drawMarkers(const WaveformViewModel &model, const FrameInputs &in)
{
    const bool haveMarkers = in.markers && !in.markers->empty();
    // The layers are updated before any is drawn. Without markers the loop's lines below are still
    // drawn.
    if (haveMarkers) {
        m_markerLayers.update(model, *in.markers, m_width, m_height, m_dpr);
        m_markerLayers.drawLines(m_waveBuffer);
        QPainter(&m_overviewFrame).drawImage(0, 0, m_markerLayers.overview());
    }
    // The loop's lines over the marker lines, under the tags.
    LoopLayer::drawLines(m_waveBuffer, m_overviewFrame, model, in, m_width);
    if (haveMarkers)
        QPainter(&m_waveBuffer).drawImage(0, 0, m_markerLayers.tags());
}

void WaveformRenderer::composeFrame(WaveformViewModel &model, const FrameInputs &in, Source progress)
{
    // A running scan is redrawn from its working arrays on the tick. With no entries yet, the
    // model's columns or the clean copy serve instead.
    if (in.building && progress.count > 0) {
        renderWaveform(m_waveBuffer, progress, model.ditherTable());
        WaveLayer::copyPixels(m_waveBuffer, m_cleanWave);
    } else if (model.waveDirty()) {
        renderWaveform(m_waveBuffer, {model.viewLeft().data(), model.viewRight().data(), model.viewLeft().size()},
                       model.ditherTable());
        // Copied before anything is laid over the waveform, so that the clean picture holds no
        // overlays.
        WaveLayer::copyPixels(m_waveBuffer, m_cleanWave);
        model.setWaveDirty(false);
    } else {
        // Wipes the previous tick's overlays by restoring the bare waveform.
        WaveLayer::copyPixels(m_cleanWave, m_waveBuffer);
    }
    drawFrame(m_waveBuffer, theme::kFrame, true);
    if (in.stripLine && kStripHeight < m_height) {
        QPainter strip(&m_waveBuffer);
        QColor c = theme::kAccent;
        c.setAlpha(30);
        strip.fillRect(QRect(1, kStripHeight, m_width - 2, 1), c);
    }
    // Under everything else: the loop, the markers and the lines stay readable.
    if (in.grid)
        BeatLayer::draw(m_waveBuffer, model, *in.grid, in.channels, m_width, m_height);

    WaveLayer::copyPixels(m_overviewBuffer, m_overviewFrame);
    drawFrame(m_overviewFrame, theme::kFrame, false);

    const int w = m_width;
    const std::int64_t p = in.playPosition;
    auto mainColumn = [&](std::int64_t pos) { return lineColumn(model, pos); };
    // Limited to the last column, so a position that maps past the right edge still gets its line.
    // The main view has no such limit, and a column outside it is skipped.
    auto overviewColumn = [&](std::int64_t pos) { return std::min(model.overviewColumn(pos), w - 1); };
    auto visible = [&](int c) { return c >= 0 && c <= w - 1; };

    // No line once the position has reached the stream's length.
    if (p < in.streamLength && in.channels > 0) {
        const int c = mainColumn(p);
        if (visible(c))
            PositionLine::draw(m_waveBuffer, c, kLineColour, false, timeText(p, in.rate, in.channels), Qt::white,
                             kTagHeight + 2);
        const int oc = overviewColumn(p);
        if (visible(oc))
            PositionLine::draw(m_overviewFrame, oc, kLineColour, true);
    }
    if (in.mouseX >= 0 && in.mouseX < w && in.channels > 0) {
        // The product is formed before the cast, so a fraction of a byte per pixel is not lost for
        // each column.
        const std::int64_t pos = model.viewStartBytes() + std::int64_t(in.mouseX * model.bytesPerPixel());
        const int th = QFontMetrics(lineFont()).boundingRect(u"1234567890"_s).height();
        PositionLine::draw(m_waveBuffer, in.mouseX, kLineColour, false, timeText(pos, in.rate, in.channels), Qt::white,
                         m_height - 2 * th);
    }
    // Inverting applies to the loop in the main view; the strip and the hovered region pass false.
    // The hover is drawn after the loop and so lies over it.
    LoopLayer::drawHighlight(m_waveBuffer, model, in.loopStart, in.loopEnd, false, in.invertSelection, false, in);
    LoopLayer::drawHighlight(m_overviewFrame, model, in.loopStart, in.loopEnd, false, false, true, in);
    if (in.hover)
        LoopLayer::drawHighlight(m_waveBuffer, model, in.hoverStart, in.hoverEnd, true, false, false, in);

    // Hiding the markers also drops the loop's lines, drawn in drawMarkers(), and the zoom text,
    // but leaves the highlights.
    if (!in.hideMarkers)
        drawMarkers(model, in);
    if (in.showZoomText && !in.hideMarkers)
        drawZoomText(m_waveBuffer, in.zoomText, in.zoomRectLeft);
}

} // namespace loopdeck
