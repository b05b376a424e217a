#include "ui/Fader.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <optional>

namespace loopdeck {

Fader::Fader(QWidget *parent)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Vertical);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractSlider::valueChanged, this, qOverload<>(&QWidget::update));
}

void Fader::setHint(const QString &hint) { ui::setHint(*this, hint); }

void Fader::mapPointer(QMouseEvent *event)
{
    if (m_map)
        setValue(m_map(event->position().y(), height(), event->modifiers()));
}

void Fader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = !(event->modifiers() & Qt::ControlModifier);
    setSliderDown(true);
    mapPointer(event);
}

void Fader::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        mapPointer(event);
}

void Fader::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    setSliderDown(false);
}

void Fader::wheelEvent(QWheelEvent *event)
{
    setValue(value() + (event->angleDelta().y() > 0 ? singleStep() : -singleStep()));
    event->accept();
}

void Fader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The travel of the thumb's centre: the top to 10 pixels above the bottom,
    // the span the click mapping uses.
    const double travel = std::max(1, height() - 10);
    const auto yOf = [&](int v) {
        const double span = maximum() > minimum() ? double(maximum() - v) / (maximum() - minimum()) : 0.5;
        return 4.0 + span * (travel - 3.0);
    };
    const double cx = width() / 2.0;
    const QRectF groove(cx - 2, 3, 4, height() - 6);
    p.setPen(QPen(theme::kPanelEdge, 1));
    p.setBrush(theme::kFaderGroove);
    p.drawRoundedRect(groove, 2, 2);

    const double thumbY = yOf(value());
    const double fromY = m_origin ? yOf(*m_origin) : groove.bottom();
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kAccentStrong);
    p.drawRect(QRectF(cx - 1, std::min(thumbY, fromY), 2, std::abs(fromY - thumbY)));
    if (m_origin) {
        p.setPen(QPen(theme::kFrame, 1));
        p.drawLine(QPointF(1, fromY), QPointF(width() - 1, fromY));
    }

    QLinearGradient face(0, thumbY - 4, 0, thumbY + 4);
    face.setColorAt(0, theme::kFaderFace.top);
    face.setColorAt(1, theme::kFaderFace.bottom);
    p.setPen(QPen(theme::kPanelEdge, 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, thumbY - 4, width() - 3, 8), 2, 2);
    p.setPen(QPen(theme::kAccent, 1));
    p.drawLine(QPointF(4, thumbY), QPointF(width() - 4, thumbY));
}

} // namespace loopdeck
