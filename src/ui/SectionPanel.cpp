#include "ui/SectionPanel.h"

#include "ui/Theme.h"

#include <QPainter>

namespace loopdeck {

SectionPanel::SectionPanel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SectionPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme::kPanel);
    p.setPen(theme::sheen(22));
    p.drawLine(0, 0, width(), 0);
    p.setPen(theme::kPanelEdge);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace loopdeck
