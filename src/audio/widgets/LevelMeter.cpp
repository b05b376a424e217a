#include "audio/widgets/LevelMeter.h"

#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>

namespace loopdeck {

LevelMeter::LevelMeter(int maximum, QWidget *parent)
    : QWidget(parent)
    , m_maximum(std::max(1, maximum))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::setLevel(int level)
{
    level = std::clamp(level, 0, m_maximum);
    if (level == m_level)
        return;
    // Most changes of level move no pixel: those need no repaint.
    const bool moved = litPixels(level) != litPixels(m_level);
    m_level = level;
    if (moved)
        update();
}

int LevelMeter::litPixels(int level) const
{
    return int(qint64(std::max(0, height() - 2)) * level / m_maximum);
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    p.fillRect(rect(), theme::kPanelEdge);
    p.fillRect(inside, theme::kNightSky);
    const int lit = litPixels(m_level);
    if (lit <= 0)
        return;
    // The colour runs from the waveform's blue to the accent towards full scale.
    QLinearGradient g(0, inside.bottom(), 0, inside.top());
    g.setColorAt(0, theme::kLoopWave);
    g.setColorAt(0.75, theme::kLoopWave);
    g.setColorAt(1, theme::kAccentStrong);
    p.fillRect(QRect(inside.left(), inside.bottom() - lit + 1, inside.width(), lit), g);
}

} // namespace loopdeck
