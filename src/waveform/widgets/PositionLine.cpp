/*
 * Fills the line directly in device pixels, then opens a painter for the text, if there is one,
 * which is placed in logical pixels.
 */
#include "waveform/widgets/PositionLine.h"

#include "waveform/widgets/DevicePixels.h"
#include "waveform/widgets/TagGeometry.h"

#include <QFontMetrics>
#include <QPainter>

using namespace Qt::StringLiterals;
using namespace loopdeck::devicepixels;

namespace loopdeck {

void PositionLine::draw(QImage &target, int column, const QColor &colour, bool overview, const QString &text,
                        const QColor &textColour, int textTop)
{
    const qreal dpr = target.devicePixelRatio();
    const int logicalW = nearestInt(target.width() / dpr);
    const int logicalH = nearestInt(target.height() / dpr);
    const int y0 = overview ? 0 : 1;
    const int x = nearestInt(column * dpr);
    const int y = nearestInt(y0 * dpr);
    // The bottom edge is rounded by itself and the top subtracted: 100 logical rows at ratio 1.25
    // give 124 - 1 = 123 device rows.
    fillDeviceRect(target, x, y, devicePx(1, dpr), nearestInt((logicalH - 1) * dpr) - y, colour.rgba());
    if (text.isEmpty())
        return;
    QPainter p(&target);
    p.setFont(TagGeometry::lineFont());
    drawText(p, QFontMetrics(p.font()), column, logicalW, text, textColour.isValid() ? textColour : colour, textTop);
}

void PositionLine::drawText(QPainter &p, const QFontMetrics &fm, int column, int logicalW, const QString &text,
                            const QColor &colour, int textTop)
{
    // Sixteen characters become 12 + 3 = 15, so no shown text exceeds 15.
    const QString shown = text.size() > 15 ? text.left(12) + u"..."_s : text;
    const int tw = fm.horizontalAdvance(shown);
    int tx = column + 2;
    // With column 90, text width 20 and view width 100, the text starts at 67.
    if (column + tw >= logicalW)
        tx = column - tw - 3;
    // The shadow goes first so the coloured text covers it; adding the ascent turns textTop into a
    // baseline.
    p.setPen(Qt::black);
    p.drawText(QPoint(tx + 1, textTop + 1 + fm.ascent()), shown);
    p.setPen(colour);
    p.drawText(QPoint(tx, textTop + fm.ascent()), shown);
}

} // namespace loopdeck
