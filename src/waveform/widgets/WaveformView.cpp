/*
 * Shows a picture that someone else owns and turns mouse events into signals with whole logical
 * coordinates. Only the picture's pointer is kept, so the image must stay alive until another
 * pointer or null is set. The held button and the mouse column are updated before the signal goes
 * out, so a slot that asks the view reads the new state.
 */
#include "waveform/widgets/WaveformView.h"

#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace loopdeck {

WaveformView::WaveformView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background first, so whatever paintEvent leaves uncovered keeps old
    // pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down and the column would go stale.
    setMouseTracking(true);
}

void WaveformView::setPicture(const QImage *picture)
{
    m_picture = picture;
    update();
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_picture && !m_picture->isNull()) {
        p.drawImage(0, 0, *m_picture);
        return;
    }
    theme::paintTile(p, rect(), theme::kBackgroundTile);
    p.setPen(theme::kFrame);
    // A one-pixel outline reaches one pixel past its rectangle: for 100 columns, a width of 99
    // draws columns 0 to 99.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void WaveformView::resizeEvent(QResizeEvent *)
{
    Q_EMIT resized();
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    m_buttonHeld = true;
    Q_EMIT pressed(int(event->position().x()), event->button());
    Q_EMIT buttonPressed(int(event->position().x()), int(event->position().y()), event->button(), event->modifiers());
}

void WaveformView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_buttonHeld = true;
    Q_EMIT buttonPressed(int(event->position().x()), int(event->position().y()), event->button(), event->modifiers());
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event)
{
    // buttons() holds what is still down after this release, so letting go of one of two held
    // buttons keeps the flag set.
    m_buttonHeld = event->buttons() != Qt::NoButton;
    Q_EMIT released(int(event->position().x()), event->button());
}

void WaveformView::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    // A drag goes on sending moves outside the view; the column is then -1 while the signal still
    // carries the real x.
    m_mouseColumn = rect().contains(event->position().toPoint()) ? x : -1;
    Q_EMIT mouseMoved(x, int(event->position().y()), event->buttons(), event->modifiers());
}

void WaveformView::leaveEvent(QEvent *)
{
    m_mouseColumn = -1;
    Q_EMIT mouseLeft();
}

} // namespace loopdeck
