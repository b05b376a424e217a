#include "waveform/widgets/WaveformRenderer.h"

#include "common/TimeFormat.h"
#include "ui/Theme.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/DevicePixels.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace loopdeck::devicepixels;

namespace loopdeck {

namespace {

const QColor &kLineColour = theme::kLightText;
// Name tags: a dark body in the marker's colour family with a lighter frame.
using theme::kTagNormal;
using theme::kTagNormalFrame;
using theme::kTagSelected;
using theme::kTagSelectedFrame;

// Copies pixels between images of one size without a new allocation.
void copyPixels(const QImage &from, QImage &to)
{
    if (to.size() != from.size() || to.format() != from.format() || to.bytesPerLine() != from.bytesPerLine()) {
        to = from.copy();
        return;
    }
    std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
}

void tile(QImage &target, const theme::Tile &t)
{
    QPainter p(&target);
    theme::paintTile(p, QRect(QPoint(0, 0), target.deviceIndependentSize().toSize()), t);
}

} // namespace

QFont WaveformRenderer::lineFont()
{
    // 8 points bold at the 96 dpi the look was designed for.
    return theme::labelFont(11, true);
}

QFont WaveformRenderer::tagFont()
{
    // 8 points regular at 96 dpi, as the line texts but not bold.
    return theme::labelFont(11, false);
}

QString WaveformRenderer::tagText(const QString &name)
{
    return name.size() > 10 ? name.left(7) + u"..."_s : name;
}

int WaveformRenderer::tagWidth(const QString &name)
{
    // Remembered per name: every change of the markers or the window asks for all
    // of them, and the mouse handlers on every move. UI thread only.
    static QHash<QString, int> widths;
    if (auto it = widths.constFind(name); it != widths.cend())
        return *it;
    if (widths.size() >= (1 << 16))
        widths.clear();
    // Never destroyed: it may not outlive the application's font database.
    static const QFontMetrics &fm = *new QFontMetrics(tagFont());
    const QString text = tagText(name);
    // A one-character name gets the tag of a two-digit one, so that "1" … "9" are
    // not harder to hit than "10".
    const int width = fm.horizontalAdvance(text.size() < 2 ? u"22"_s : text) + 4;
    widths.insert(name, width);
    return width;
}

QRect WaveformRenderer::tagRect(const QString &name, int column, int viewWidth, int top)
{
    return tagRect(tagWidth(name), column, viewWidth, top);
}

QRect WaveformRenderer::tagRect(int width, int column, int viewWidth, int top)
{
    const int c = column + width >= viewWidth - 1 ? column - width - 1 : column;
    return QRect(c + 1, top, width, kTagHeight);
}

void WaveformRenderer::drawMarkerLabel(QImage &target, const MarkerRecord &marker, const QRect &rect)
{
    QPainter p(&target);
    drawMarkerLabel(p, marker, rect);
}

void WaveformRenderer::drawMarkerLabel(QPainter &p, const MarkerRecord &marker, const QRect &rect)
{
    p.fillRect(rect, marker.selected ? kTagSelected : kTagNormal);
    p.setPen(marker.selected ? kTagSelectedFrame : kTagNormalFrame);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    p.setFont(tagFont());
    p.setPen(Qt::white);
    static const int ascent = QFontMetrics(tagFont()).ascent();
    p.drawText(QPoint(rect.left() + 2, rect.top() + 1 + ascent), tagText(marker.markerName));
}

int WaveformRenderer::lineColumn(const WaveformViewModel &model, std::int64_t bytePosition)
{
    const int c = model.byteToColumn(bytePosition);
    return c > model.width() - 1 && model.windowEndsAtFileEnd() ? model.width() - 1 : c;
}

void WaveformRenderer::setSize(int width, int height, qreal dpr)
{
    width = std::max(1, width);
    height = std::max(1, height);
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
    tile(m_waveBuffer, theme::kBackgroundTile);
    drawFrame(m_waveBuffer, theme::kFrame, true);
    m_cleanWave = m_waveBuffer.copy();
}

void WaveformRenderer::clearOverview()
{
    tile(m_overviewBuffer, theme::kBackgroundTile);
    drawFrame(m_overviewBuffer, theme::kFrame, false);
    m_overviewFrame = m_overviewBuffer.copy();
}

const WaveformRenderer::Layers &WaveformRenderer::layersFor(const QImage &target)
{
    // Both textures are painted once per size (the main view's and the overview's):
    // a scaled tiled pixmap costs more than the whole waveform at ratio 2.
    for (Layers &l : m_layers)
        if (l.fill.size() == target.size() && l.fill.devicePixelRatio() == target.devicePixelRatio())
            return l;
    Layers &l = m_layers[m_nextLayers];
    m_nextLayers = (m_nextLayers + 1) % m_layers.size();
    l.fill = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
    l.fill.setDevicePixelRatio(target.devicePixelRatio());
    tile(l.fill, theme::kFillTile);
    l.background = l.fill.copy();
    tile(l.background, theme::kBackgroundTile);
    return l;
}

void WaveformRenderer::renderWaveform(QImage &target, Source src, const std::vector<std::uint8_t> &dither)
{
    if (target.isNull())
        return;
    const Layers &layers = layersFor(target);
    copyPixels(layers.background, target);
    if (src.count == 0 || !src.left || !src.right)
        return;

    const qreal dpr = target.devicePixelRatio();
    const int w = target.width();
    const int h = target.height();
    const int half = h / 2;
    const int gap = devicePx(2, dpr);
    const auto length = std::int64_t(src.count);
    const std::size_t ditherSize = dither.size();

    // One pass over the columns: the heights of the left channel above the middle
    // and of the right channel below it.
    m_columns.clear();
    m_heightsL.clear();
    m_heightsR.clear();
    const int stretch = length >= w ? 1 : std::max(1, nearestInt(double(w) / double(length)));
    int x = 0;
    std::int64_t e = 0;
    while (true) {
        const int vl = src.left[e], vr = src.right[e];
        int hl = int(std::abs(vl) / 32768.0 * half);
        int hr = int(std::abs(vr) / 32768.0 * half);
        if (vl != 0 && hl == 0 && std::size_t(x) < ditherSize)
            hl = dither[std::size_t(x)];
        if (vr != 0 && hr == 0 && std::size_t(x) + 1 < ditherSize)
            hr = dither[std::size_t(x) + 1];
        m_columns.push_back(x);
        m_heightsL.push_back(hl);
        m_heightsR.push_back(std::min(hr, std::max(0, h - half - gap)));
        x += stretch;
        e = std::int64_t(std::nearbyint(double(length) / double(w) * x));
        if (e > length - 1 || x > w - 1)
            break;
    }

    // The column lines make a mask: the shadow is the mask in black two pixels
    // right and down, the shape is the fill texture seen through the mask.
    const std::size_t n = m_columns.size();
    const QRgb black = qRgb(0, 0, 0);
    // Raw rows: scanLine() per pixel would check for a detach every time.
    uchar *bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const uchar *fillBits = layers.fill.constBits();
    const qsizetype fillStride = layers.fill.bytesPerLine();
    auto forEachMaskPixel = [&](auto &&put) {
        for (std::size_t i = 0; i < n; ++i) {
            const int cx = m_columns[i];
            for (int y = half - m_heightsL[i] + 1; y <= half; ++y)
                put(cx, y);
            for (int y = half + gap; y < half + gap + m_heightsR[i]; ++y)
                put(cx, y);
        }
    };
    if (!m_simple) {
        const int off = devicePx(2, dpr);
        forEachMaskPixel([&](int cx, int y) {
            const int sx = cx + off, sy = y + off;
            if (sx < w && sy >= 0 && sy < h)
                reinterpret_cast<QRgb *>(bits + std::ptrdiff_t(sy) * stride)[sx] = black;
        });
    }
    forEachMaskPixel([&](int cx, int y) {
        if (y >= 0 && y < h)
            reinterpret_cast<QRgb *>(bits + std::ptrdiff_t(y) * stride)[cx]
                = reinterpret_cast<const QRgb *>(fillBits + std::ptrdiff_t(y) * fillStride)[cx];
    });

    if (!m_simple) {
        // The envelope: an anti-aliased open polyline along the top of the left
        // channel and one along the bottom of the right, through pixel centres.
        // Points inside a level run are left out: the stroke is the same, cheaper,
        // and a long run of tiny collinear segments would not be stroked at full
        // coverage.
        QPolygonF top, bottom;
        top.reserve(qsizetype(n));
        bottom.reserve(qsizetype(n));
        auto add = [&](QPolygonF &poly, const std::vector<int> &heights, int sign, int base) {
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0 && i + 1 < n && heights[i - 1] == heights[i] && heights[i + 1] == heights[i])
                    continue;
                const double px = (i + 1 == n ? w - 1 : m_columns[i]) + 0.5;
                poly.append(QPointF(px / dpr, (base + sign * heights[i] + 0.5) / dpr));
            }
        };
        add(top, m_heightsL, -1, half);
        add(bottom, m_heightsR, 1, half + gap);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing, true);
        // A one-device-pixel cosmetic pen takes the rasteriser's fast path; a wider
        // pen is stroked as a polygon with a join at every column, a hundred times
        // slower. So a one-logical-pixel outline at ratio 2 is two passes, the second
        // one device pixel further out.
        QPen pen(theme::kFrame, 1.0);
        pen.setCosmetic(true);
        p.setPen(pen);
        const int passes = std::max(1, nearestInt(dpr));
        for (int k = 0; k < passes; ++k) {
            p.drawPolyline(top.translated(0, -k / dpr));
            p.drawPolyline(bottom.translated(0, k / dpr));
        }
    }
}

void WaveformRenderer::renderOverview(WaveformViewModel &model, audio::DecodeStream *scanStream)
{
    if (!model.hasPeaks())
        return;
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
    if (topEdge)
        fillDeviceRect(target, 0, 0, w, t, c);
    fillDeviceRect(target, 0, h - t, w, t, c);
    fillDeviceRect(target, 0, 0, t, h, c);
    fillDeviceRect(target, w - t, 0, t, h, c);
}

void WaveformRenderer::drawPositionLine(QImage &target, int column, const QColor &colour, bool overview,
                                        const QString &text, const QColor &textColour, int textTop)
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalW = nearestInt(target.width() / dpr);
    const int logicalH = nearestInt(target.height() / dpr);
    const int y0 = overview ? 0 : 1;
    const int x = nearestInt(column * dpr);
    const int y = nearestInt(y0 * dpr);
    fillDeviceRect(target, x, y, devicePx(1, dpr), nearestInt((logicalH - 1) * dpr) - y, colour.rgba());
    if (text.isEmpty())
        return;
    QPainter p(&target);
    p.setFont(lineFont());
    drawLineText(p, QFontMetrics(p.font()), column, logicalW, text, textColour.isValid() ? textColour : colour,
                 textTop);
}

void WaveformRenderer::drawLineText(QPainter &p, const QFontMetrics &fm, int column, int logicalW,
                                    const QString &text, const QColor &colour, int textTop)
{
    const QString shown = text.size() > 15 ? text.left(12) + u"..."_s : text;
    const int tw = fm.horizontalAdvance(shown);
    int tx = column + 2;
    if (column + tw >= logicalW)
        tx = column - tw - 3;
    p.setPen(Qt::black);
    p.drawText(QPoint(tx + 1, textTop + 1 + fm.ascent()), shown);
    p.setPen(colour);
    p.drawText(QPoint(tx, textTop + fm.ascent()), shown);
}

void WaveformRenderer::drawRegionColumns(QImage &target, int c1, int c2, bool hover, bool invert)
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalW = nearestInt(target.width() / dpr);
    const int logicalH = nearestInt(target.height() / dpr);
    c1 = std::max(0, c1);
    c2 = std::min(logicalW - 1, c2);
    if (c2 < c1)
        return;
    const int x0 = nearestInt(c1 * dpr);
    const int x1 = std::min(target.width(), nearestInt((c2 + 1) * dpr));
    if (invert && !hover) {
        for (int y = 0; y < target.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(target.scanLine(y));
            for (int x = x0; x < x1; ++x)
                line[x] = line[x] ^ 0x00FFFFFFu; // opaque pixels: |pixel − white| per channel
        }
        return;
    }
    const int bottom = hover ? std::min(kStripHeight, logicalH) : logicalH;
    QPainter p(&target);
    p.fillRect(QRectF(x0 / dpr, 1, (x1 - x0) / dpr, bottom - 1), theme::sheen(hover ? 100 : 30));
}

void WaveformRenderer::drawZoomText(QImage &target, const QString &text, int zoomRectLeft)
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalW = nearestInt(target.width() / dpr);
    const int logicalH = nearestInt(target.height() / dpr);
    QPainter p(&target);
    p.setFont(lineFont());
    const QFontMetrics fm(p.font());
    const int x = std::min(zoomRectLeft + 2, logicalW - fm.horizontalAdvance(text) - 4);
    const int th = fm.boundingRect(u"0123456789"_s).height();
    p.setPen(Qt::black);
    p.drawText(QPoint(x + 1, logicalH - th - 1 + fm.ascent()), text);
    p.setPen(Qt::white);
    p.drawText(QPoint(x, logicalH - th - 2 + fm.ascent()), text);
}

QImage WaveformRenderer::zoomRectImage(int width, bool outlined, qreal dpr)
{
    QImage image = makeImage(std::max(1, width), kOverviewHeight - 1, dpr);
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
    frame(0, 0, width, h, theme::kAccent);
    frame(1, 1, width - 1, h - 1, theme::kWaveFrame);
    return image;
}

void WaveformRenderer::drawRegion(QImage &target, const WaveformViewModel &model, std::int64_t a, std::int64_t b,
                                  bool hover, bool invert, bool overview, const FrameInputs &in)
{
    if ((a == 0 && b >= in.streamLength - 1 && !in.forceLoopHighlight) || in.markerCount == 0 || a == b)
        return;
    const int c1 = overview ? model.overviewHighlightColumn(a) : model.highlightColumn(a);
    const int c2 = overview ? model.overviewHighlightColumn(b) : model.highlightColumn(b);
    drawRegionColumns(target, c1, c2, hover, invert);
}

void WaveformRenderer::drawMarkers(const WaveformViewModel &model, const FrameInputs &in)
{
    const int w = m_width;
    auto visible = [&](int c) { return c >= 0 && c <= w - 1; };
    const bool haveMarkers = in.markers && !in.markers->empty();
    if (haveMarkers) {
        m_markerLayers.update(model, *in.markers, m_width, m_height, m_dpr);
        m_markerLayers.drawLines(m_waveBuffer);
        QPainter(&m_overviewFrame).drawImage(0, 0, m_markerLayers.overview());
    }
    // The loop's lines over the marker lines, under the tags.
    auto loopLine = [&](std::int64_t pos) {
        const int c = lineColumn(model, pos);
        if (visible(c))
            drawPositionLine(m_waveBuffer, c, theme::kLoopLine, false);
        const int oc = std::min(model.overviewColumn(pos), w - 1);
        if (visible(oc))
            drawPositionLine(m_overviewFrame, oc, theme::kLoopLine, true);
    };
    if (in.loopStart != 0)
        loopLine(in.loopStart);
    if (in.loopEnd < in.streamLength - 1)
        loopLine(in.loopEnd);
    if (haveMarkers)
        QPainter(&m_waveBuffer).drawImage(0, 0, m_markerLayers.tags());
}

void WaveformRenderer::composeFrame(WaveformViewModel &model, const FrameInputs &in, Source progress)
{
    if (in.building && progress.count > 0) {
        renderWaveform(m_waveBuffer, progress, model.ditherTable());
        copyPixels(m_waveBuffer, m_cleanWave);
    } else if (model.waveDirty()) {
        renderWaveform(m_waveBuffer, {model.viewLeft().data(), model.viewRight().data(), model.viewLeft().size()},
                       model.ditherTable());
        copyPixels(m_waveBuffer, m_cleanWave);
        model.setWaveDirty(false);
    } else {
        copyPixels(m_cleanWave, m_waveBuffer);
    }
    drawFrame(m_waveBuffer, theme::kFrame, true);
    if (in.stripLine && kStripHeight < m_height) {
        QPainter strip(&m_waveBuffer);
        QColor c = theme::kAccent;
        c.setAlpha(30);
        strip.fillRect(QRect(1, kStripHeight, m_width - 2, 1), c);
    }

    copyPixels(m_overviewBuffer, m_overviewFrame);
    drawFrame(m_overviewFrame, theme::kFrame, false);

    const int w = m_width;
    const std::int64_t p = in.playPosition;
    auto mainColumn = [&](std::int64_t pos) { return lineColumn(model, pos); };
    auto overviewColumn = [&](std::int64_t pos) { return std::min(model.overviewColumn(pos), w - 1); };
    auto visible = [&](int c) { return c >= 0 && c <= w - 1; };

    if (p < in.streamLength && in.channels > 0) {
        const int c = mainColumn(p);
        if (visible(c))
            drawPositionLine(m_waveBuffer, c, kLineColour, false, timeText(p, in.rate, in.channels), Qt::white,
                             kTagHeight + 2);
        const int oc = overviewColumn(p);
        if (visible(oc))
            drawPositionLine(m_overviewFrame, oc, kLineColour, true);
    }
    if (in.mouseX >= 0 && in.mouseX < w && in.channels > 0) {
        const std::int64_t pos = model.viewStartBytes() + std::int64_t(in.mouseX * model.bytesPerPixel());
        const int th = QFontMetrics(lineFont()).boundingRect(u"1234567890"_s).height();
        drawPositionLine(m_waveBuffer, in.mouseX, kLineColour, false, timeText(pos, in.rate, in.channels), Qt::white,
                         m_height - 2 * th);
    }
    drawRegion(m_waveBuffer, model, in.loopStart, in.loopEnd, false, in.invertSelection, false, in);
    drawRegion(m_overviewFrame, model, in.loopStart, in.loopEnd, false, false, true, in);
    if (in.hover)
        drawRegion(m_waveBuffer, model, in.hoverStart, in.hoverEnd, true, false, false, in);

    if (!in.hideMarkers)
        drawMarkers(model, in);
    if (in.showZoomText && !in.hideMarkers)
        drawZoomText(m_waveBuffer, in.zoomText, in.zoomRectLeft);
}

} // namespace loopdeck
