#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

namespace loopdeck::test {

// Counts the paints of the widgets it filters and what they covered.
class PaintCounter : public QObject
{
public:
    int count = 0;
    QRegion covered;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            covered += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }

    // Lets the event loop run the pending repaints; the paints they made.
    int paintsAfterEvents()
    {
        count = 0;
        covered = QRegion();
        QCoreApplication::processEvents();
        return count;
    }
};

} // namespace loopdeck::test
