#include "waveform/widgets/TagGeometry.h"

#include "ui/Theme.h"
#include "waveform/WaveformViewModel.h"

#include <QFontMetrics>
#include <QHash>

using namespace Qt::StringLiterals;

namespace loopdeck {

QFont TagGeometry::lineFont()
{
    // 8 points bold at the 96 dpi the look was designed for.
    return theme::labelFont(11, true);
}

QFont TagGeometry::tagFont()
{
    // 8 points regular at 96 dpi, as the line texts but not bold.
    return theme::labelFont(11, false);
}

QString TagGeometry::tagText(const QString &name)
{
    return name.size() > 10 ? name.left(7) + u"..."_s : name;
}

int TagGeometry::tagWidth(const QString &name)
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

QRect TagGeometry::tagRect(const QString &name, int column, int viewWidth, int top)
{
    return tagRect(tagWidth(name), column, viewWidth, top);
}

QRect TagGeometry::tagRect(int width, int column, int viewWidth, int top)
{
    const int c = column + width >= viewWidth - 1 ? column - width - 1 : column;
    return QRect(c + 1, top, width, kTagHeight);
}

int TagGeometry::lineColumn(const WaveformViewModel &model, std::int64_t bytePosition)
{
    const int c = model.byteToColumn(bytePosition);
    return c > model.width() - 1 && model.windowEndsAtFileEnd() ? model.width() - 1 : c;
}

} // namespace loopdeck
