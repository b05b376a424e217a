#include "ui/GlyphButton.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace loopdeck {

GlyphButton::GlyphButton(Glyph glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAutoRepeatDelay(300);
    setAutoRepeatInterval(60);
}

void GlyphButton::setHint(const QString &hint)
{
    setToolTip(hint);
    setStatusTip(hint);
}

void GlyphButton::showPressed(bool pressed)
{
    if (m_shownPressed == pressed)
        return;
    m_shownPressed = pressed;
    update();
}

QSize GlyphButton::sizeHint() const
{
    return {36, 36};
}

void GlyphButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlyphButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool down = isDown() || m_shownPressed;
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);

    QLinearGradient face(r.topLeft(), r.bottomLeft());
    if (down) {
        face.setColorAt(0, QColor(0x1E, 0x23, 0x2C));
        face.setColorAt(1, QColor(0x2C, 0x32, 0x3D));
    } else {
        face.setColorAt(0, m_hovered ? QColor(0x56, 0x60, 0x72) : QColor(0x4A, 0x53, 0x63));
        face.setColorAt(1, m_hovered ? QColor(0x3A, 0x42, 0x51) : QColor(0x30, 0x37, 0x43));
    }
    p.setPen(QPen(isChecked() ? theme::kAccentStrong : theme::kPanelEdge, 1.0));
    p.setBrush(face);
    p.drawRoundedRect(r, 4, 4);
    if (!down) {
        p.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
        p.drawLine(QPointF(r.left() + 4, r.top() + 1), QPointF(r.right() - 4, r.top() + 1));
    }

    QColor colour = isChecked() ? theme::kAccent : theme::kBrightText;
    if (!isEnabled())
        colour = theme::kFrame;
    const qreal side = std::min(r.width(), r.height()) * 0.46;
    QRectF box(0, 0, side, side);
    box.moveCenter(r.center() + (down ? QPointF(0.5, 0.5) : QPointF()));
    paintGlyph(p, box, colour);
}

void GlyphButton::paintGlyph(QPainter &p, const QRectF &b, const QColor &colour) const
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (m_glyph) {
    case Glyph::Play: {
        QPainterPath path;
        path.moveTo(b.left() + b.width() * 0.12, b.top());
        path.lineTo(b.right(), b.center().y());
        path.lineTo(b.left() + b.width() * 0.12, b.bottom());
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::Pause: {
        const qreal w = b.width() * 0.32;
        p.drawRect(QRectF(b.left() + b.width() * 0.08, b.top(), w, b.height()));
        p.drawRect(QRectF(b.right() - b.width() * 0.08 - w, b.top(), w, b.height()));
        break;
    }
    case Glyph::Stop:
        p.drawRect(b.adjusted(b.width() * 0.06, b.height() * 0.06, -b.width() * 0.06, -b.height() * 0.06));
        break;
    case Glyph::Open: {
        // An eject-like symbol: a triangle over a bar.
        QPainterPath path;
        path.moveTo(b.left(), b.top() + b.height() * 0.62);
        path.lineTo(b.center().x(), b.top());
        path.lineTo(b.right(), b.top() + b.height() * 0.62);
        path.closeSubpath();
        p.drawPath(path);
        p.drawRect(QRectF(b.left(), b.bottom() - b.height() * 0.22, b.width(), b.height() * 0.22));
        break;
    }
    case Glyph::Loop: {
        QPen pen(colour, std::max<qreal>(1.6, b.width() * 0.14), Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF ring = b.adjusted(b.width() * 0.05, b.height() * 0.12, -b.width() * 0.05, -b.height() * 0.12);
        p.drawArc(ring, 30 * 16, 140 * 16);
        p.drawArc(ring, 210 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const qreal a = b.width() * 0.26;
        const QPointF right(ring.right(), ring.center().y());
        const QPointF left(ring.left(), ring.center().y());
        QPainterPath arrows;
        arrows.moveTo(right + QPointF(-a, -a * 0.4));
        arrows.lineTo(right + QPointF(a, -a * 0.4));
        arrows.lineTo(right + QPointF(0, a * 0.7));
        arrows.closeSubpath();
        arrows.moveTo(left + QPointF(-a, a * 0.4));
        arrows.lineTo(left + QPointF(a, a * 0.4));
        arrows.lineTo(left + QPointF(0, -a * 0.7));
        arrows.closeSubpath();
        p.drawPath(arrows);
        break;
    }
    case Glyph::Minus:
        p.drawRect(QRectF(b.left(), b.center().y() - b.height() * 0.09, b.width(), b.height() * 0.18));
        break;
    case Glyph::Plus:
        p.drawRect(QRectF(b.left(), b.center().y() - b.height() * 0.09, b.width(), b.height() * 0.18));
        p.drawRect(QRectF(b.center().x() - b.width() * 0.09, b.top(), b.width() * 0.18, b.height()));
        break;
    case Glyph::Stairs: {
        // Rising steps: the trainer raises the speed step by step.
        const qreal w = b.width() / 4;
        for (int i = 0; i < 4; ++i) {
            const qreal h = b.height() * (i + 1) / 4;
            p.drawRect(QRectF(b.left() + i * w + 0.5, b.bottom() - h, w - 1.0, h));
        }
        break;
    }
    case Glyph::Toggle:
        p.drawEllipse(b.adjusted(b.width() * 0.2, b.height() * 0.2, -b.width() * 0.2, -b.height() * 0.2));
        break;
    }
}

} // namespace loopdeck
