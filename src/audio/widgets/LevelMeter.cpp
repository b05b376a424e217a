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
    m_level = level;
    update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    p.fillRect(rect(), theme::kPanelEdge);
    p.fillRect(inside, theme::kNightSky);
    const int lit = int(qint64(inside.height()) * m_level / m_maximum);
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
