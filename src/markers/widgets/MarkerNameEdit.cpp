#include "markers/widgets/MarkerNameEdit.h"

#include <QKeyEvent>

namespace loopdeck {

MarkerNameEdit::MarkerNameEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setFixedSize(kWidth, kHeight);
    hide();
}

void MarkerNameEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString name = text();
        hide();
        Q_EMIT accepted(name);
        Q_EMIT closed();
        return;
    }
    case Qt::Key_Escape:
        hide();
        Q_EMIT closed();
        return;
    default:
        QLineEdit::keyPressEvent(event);
        // Keys the box has no use for stay here rather than reach the window.
        event->accept();
    }
}

void MarkerNameEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A popup (the box's own context menu) takes the focus only for a moment.
    if (event->reason() == Qt::PopupFocusReason || !isVisible())
        return;
    hide();
    Q_EMIT closed();
}

} // namespace loopdeck
