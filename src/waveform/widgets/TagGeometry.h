#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>

namespace loopdeck {

class WaveformViewModel;

// Where the marker tags and the lines over the waveform go and how big they are:
// one set of measures for the renderer, the marker layers and the mouse that hits
// tags, so a tag is found where it is drawn.
//
// Sizes are logical pixels. UI thread only (the fonts and the remembered widths).
class TagGeometry
{
public:
    static constexpr int kOverviewHeight = 34;
    static constexpr int kTagHeight = 16;
    static constexpr int kStripHeight = 2 * kTagHeight;

    // The font of the line texts and the overview's names.
    static QFont lineFont();

    // Marker tags. The text is the name, longer than 10 characters cut to 7 and
    // "...". The rectangle (logical pixels) sits right of the marker's line, or
    // left of it where it would reach the view's right edge; the mouse finds a
    // marker by this rectangle.
    static QFont tagFont();
    static QString tagText(const QString &name);
    static QRect tagRect(const QString &name, int column, int viewWidth, int top = 1);
    // The same for a tag of a known width (tagWidth).
    static QRect tagRect(int width, int column, int viewWidth, int top = 1);
    // Text width + 4; a one-character name is measured as "22".
    static int tagWidth(const QString &name);

    // The column of a marker or loop line in the main view; a position past the
    // last column stays in it when the window ends at the file's end.
    static int lineColumn(const WaveformViewModel &model, std::int64_t bytePosition);
};

} // namespace loopdeck
