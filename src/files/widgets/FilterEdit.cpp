#include "files/widgets/FilterEdit.h"

#include <QKeyEvent>

namespace loopdeck {

void FilterEdit::keyPressEvent(QKeyEvent *event)
{
    QLineEdit::keyPressEvent(event);
    // The box leaves the keys it does not use unaccepted.
    if (event->isAccepted() || !event->modifiers().testFlag(Qt::ControlModifier) || event->key() == Qt::Key_Control)
        return;
    event->accept();
    Q_EMIT unusedCtrlKey();
}

} // namespace loopdeck
