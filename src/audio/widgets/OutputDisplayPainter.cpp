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

void OutputDisplayPainter::drawSpectrum(const SpectrumBars &bars)
{
    clear();
    const int w = m_frame.width();
    const int h = m_frame.height();
    const QRgb ink = kInk.rgb();
    for (int i = 0; i < SpectrumBars::kCount && 2 * i < w; ++i) {
        const int x = 2 * i;
        const int peak = std::min(bars.peak(i), h);
        if (peak > 0)
            reinterpret_cast<QRgb *>(m_frame.scanLine(h - peak))[x] = ink;
        for (int y = h - std::min(bars.bar(i), h); y < h; ++y)
            reinterpret_cast<QRgb *>(m_frame.scanLine(y))[x] = ink;
    }
}

void OutputDisplayPainter::drawScope(const ScopeTrace &trace)
{
    clear();
    const int centre = m_frame.height() / 2;
    std::array<QPoint, ScopeTrace::kPoints> points;
    for (int i = 0; i < ScopeTrace::kPoints; ++i)
        points[std::size_t(i)] = QPoint(i, centre + trace.offset(i));
    QPainter p(&m_frame);
    p.setPen(QPen(kInk, 0));
    p.drawPolyline(points.data(), int(points.size()));
}

} // namespace loopdeck
