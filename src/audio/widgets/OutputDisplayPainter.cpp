#include "audio/widgets/OutputDisplayPainter.h"

#include "audio/ScopeTrace.h"
#include "audio/SpectrumBars.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPoint>

#include <algorithm>
#include <array>
#include <cstring>

namespace loopdeck {

const QColor OutputDisplayPainter::kInk(0x9B, 0x9B, 0x9B);

OutputDisplayPainter::OutputDisplayPainter(int width, int height)
    : m_background(makeBackground(width, height))
    , m_frame(m_background.copy())
{
}

QImage OutputDisplayPainter::makeBackground(int width, int height)
{
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, image.height());
    g.setColorAt(0, theme::kNightSky.lighter(130));
    g.setColorAt(1, theme::kNightSky);
    p.fillRect(image.rect(), g);
    p.setPen(theme::sheen(14));
    for (int y = image.height() / 4; y < image.height(); y += image.height() / 4)
        p.drawLine(0, y, image.width(), y);
    for (int x = 40; x < image.width(); x += 40)
        p.drawLine(x, 0, x, image.height());
    p.setPen(theme::kPanelEdge);
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

void OutputDisplayPainter::clear()
{
    // Same size and format: a plain copy of the pixels, no allocation.
    std::memcpy(m_frame.bits(), m_background.constBits(), std::size_t(m_frame.sizeInBytes()));
}

QRect OutputDisplayPainter::drawSpectrum(const SpectrumBars &bars)
{
    // It draws 28 frames a second all through playback: only the columns whose
    // bar or peak mark moved are touched, each put back to the background and
    // drawn again, straight into the pixels.
    const bool wasSpectrum = m_drawn == Drawn::Spectrum;
    if (!wasSpectrum)
        clear();
    const int w = m_frame.width();
    const int h = m_frame.height();
    const QRgb ink = kInk.rgb();
    const qsizetype stride = m_frame.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *const pixels = reinterpret_cast<QRgb *>(m_frame.bits());
    const QRgb *const background = reinterpret_cast<const QRgb *>(m_background.constBits());
    QRect changed;
    for (int i = 0; i < SpectrumBars::kCount && 2 * i < w; ++i) {
        const int x = 2 * i;
        const int peak = std::min(bars.peak(i), h);
        const int barTop = h - std::min(bars.bar(i), h);
        const int peakTop = peak > 0 ? h - peak : h; // h: no mark
        int &oldBar = m_barTops[std::size_t(i)];
        int &oldPeak = m_peakTops[std::size_t(i)];
        if (wasSpectrum && oldBar == barTop && oldPeak == peakTop)
            continue;
        // The column differs from its highest mark, old or new, down to the bottom.
        const int top = wasSpectrum ? std::min({barTop, peakTop, oldBar, oldPeak}) : 0;
        for (int y = top; y < h; ++y) {
            const qsizetype at = y * stride + x;
            pixels[at] = y >= barTop || y == peakTop ? ink : background[at];
        }
        changed |= QRect(x, top, 1, h - top);
        oldBar = barTop;
        oldPeak = peakTop;
    }
    if (!wasSpectrum)
        changed = m_frame.rect();
    m_drawn = Drawn::Spectrum;
    return changed;
}

QRect OutputDisplayPainter::drawScope(const ScopeTrace &trace)
{
    const int centre = m_frame.height() / 2;
    std::array<QPoint, ScopeTrace::kPoints> points;
    int top = centre, bottom = centre;
    bool same = m_drawn == Drawn::Scope;
    for (int i = 0; i < ScopeTrace::kPoints; ++i) {
        const int y = centre + trace.offset(i);
        points[std::size_t(i)] = QPoint(i, y);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        same = same && m_traceRows[std::size_t(i)] == y;
        m_traceRows[std::size_t(i)] = y;
    }
    if (same)
        return {};
    clear();
    QPainter p(&m_frame);
    p.setPen(QPen(kInk, 0));
    p.drawPolyline(points.data(), int(points.size()));

    // The old trace is wiped and the new one drawn: both spans change, across the width.
    QRect changed = m_frame.rect();
    if (m_drawn == Drawn::Scope) {
        const int from = std::min(top, m_traceTop);
        const int to = std::max(bottom, m_traceBottom);
        changed = QRect(0, from, m_frame.width(), to - from + 1) & m_frame.rect();
    }
    m_traceTop = top;
    m_traceBottom = bottom;
    m_drawn = Drawn::Scope;
    return changed;
}

} // namespace loopdeck
