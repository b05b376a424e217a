#include "waveform/widgets/WaveLayer.h"

#include "ui/Theme.h"
#include "waveform/widgets/DevicePixels.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace loopdeck::devicepixels;

namespace loopdeck {

void WaveLayer::copyPixels(const QImage &from, QImage &to)
{
    if (to.size() != from.size() || to.format() != from.format() || to.bytesPerLine() != from.bytesPerLine()) {
        to = from.copy();
        return;
    }
    std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
}

void WaveLayer::tile(QImage &target, const theme::Tile &t)
{
    QPainter p(&target);
    theme::paintTile(p, QRect(QPoint(0, 0), target.deviceIndependentSize().toSize()), t);
}

const WaveLayer::Textures &WaveLayer::texturesFor(const QImage &target)
{
    // Both textures are painted once per size (the main view's and the overview's):
    // a scaled tiled pixmap costs more than the whole waveform at ratio 2.
    for (Textures &l : m_textures)
        if (l.fill.size() == target.size() && l.fill.devicePixelRatio() == target.devicePixelRatio())
            return l;
    Textures &l = m_textures[m_nextTextures];
    m_nextTextures = (m_nextTextures + 1) % m_textures.size();
    l.fill = QImage(target.size(), QImage::Format_ARGB32_Premultiplied);
    l.fill.setDevicePixelRatio(target.devicePixelRatio());
    tile(l.fill, theme::kFillTile);
    l.background = l.fill.copy();
    tile(l.background, theme::kBackgroundTile);
    return l;
}

void WaveLayer::render(QImage &target, Source src, const std::vector<std::uint8_t> &dither)
{
    if (target.isNull())
        return;
    const Textures &layers = texturesFor(target);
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

} // namespace loopdeck
