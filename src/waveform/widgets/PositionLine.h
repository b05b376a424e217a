#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QFontMetrics;
class QPainter;

namespace loopdeck {

// A vertical line of one logical pixel through the main view or the overview, at
// a logical column, with an optional text beside it (the play position, the mouse,
// the loop's ends). UI thread only.
class PositionLine
{
public:
    // The line from the top row (the overview) or the second (the main view) to
    // the last but one; the text, past 15 characters cut to 12 and "...", right of
    // it, or left where it would reach the right edge, with a shadow.
    static void draw(QImage &target, int column, const QColor &colour, bool overview, const QString &text = {},
                     const QColor &textColour = {}, int textTop = 0);

private:
    static void drawText(QPainter &painter, const QFontMetrics &fm, int column, int logicalW, const QString &text,
                         const QColor &colour, int textTop);
};

} // namespace loopdeck
