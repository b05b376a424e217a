#include "waveform/WaveformView.h"

#include "ui/Theme.h"

#include <QPainter>

namespace loopdeck {

WaveformView::WaveformView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    theme::paintTile(p, rect(), theme::kBackgroundTile);
    p.setPen(theme::kFrame);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace loopdeck
