#include "ui/Knob.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace loopdeck {

Knob::Knob(QWidget *parent)
    : QAbstractSlider(parent)
{
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractSlider::valueChanged, this, qOverload<>(&QWidget::update));
}

void Knob::setHint(const QString &hint) { ui::setHint(*this, hint); }

void Knob::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    m_pressValue = value();
    m_dragging = true;
    setSliderDown(true);
}

void Knob::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint d = event->position().toPoint() - m_pressAt;
    // One step per pixel, up and right turn it up.
    setValue(m_pressValue + (d.x() - d.y()) * std::max(1, (maximum() - minimum()) / 200));
}

void Knob::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    setSliderDown(false);
}

void Knob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) - 4;
    const QRectF dial((width() - side) / 2, (height() - side) / 2, side, side);

    // The travel: 270 degrees from lower left to lower right.
    p.setPen(QPen(theme::kPanelEdge, 3));
    p.drawArc(dial, -45 * 16, 270 * 16);
    const double span = maximum() > minimum() ? double(value() - minimum()) / (maximum() - minimum()) : 0.5;
    p.setPen(QPen(theme::kAccentStrong, 3));
    p.drawArc(dial, 225 * 16, -int(span * 270 * 16));

    QRadialGradient body(dial.center() - QPointF(side * 0.15, side * 0.2), side * 0.6);
    body.setColorAt(0, theme::kKnobBody.top);
    body.setColorAt(1, theme::kKnobBody.bottom);
    p.setPen(QPen(theme::kPanelEdge, 1));
    p.setBrush(body);
    const QRectF cap = dial.adjusted(side * 0.14, side * 0.14, -side * 0.14, -side * 0.14);
    p.drawEllipse(cap);

    const double angle = (225.0 - span * 270.0) * std::numbers::pi / 180.0;
    const QPointF c = cap.center();
    const qreal r = cap.width() / 2;
    p.setPen(QPen(theme::kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(std::cos(angle), -std::sin(angle)) * r * 0.3,
               c + QPointF(std::cos(angle), -std::sin(angle)) * r * 0.85);
}

} // namespace loopdeck
