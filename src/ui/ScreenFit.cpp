#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace loopdeck::screenfit {

namespace {

// A window not yet shown has no frame; title bars of the usual desktops are
// about this tall, and room for one costs little where there is none.
constexpr QMargins kAssumedFrame{0, 30, 0, 0};

} // namespace

QRect availableAreaFor(const QRect &frame)
{
    const QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : frame;
}

QRect keptInside(QRect frame, const QRect &area)
{
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    return frame;
}

QMargins frameMarginsOf(const QWidget &window)
{
    if (!window.isVisible())
        return kAssumedFrame;
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect outerRectOf(const QWidget &window)
{
    return QRect(window.pos(), window.size().grownBy(frameMarginsOf(window)));
}

void keepOnScreen(QWidget &window)
{
    if (window.isMaximized() || window.isFullScreen())
        return;
    const QMargins margins = frameMarginsOf(window);
    const QRect outer = outerRectOf(window);
    const QRect area = availableAreaFor(outer);
    const QRect fitted = keptInside(outer, area);
    const QSize client = fitted.marginsRemoved(margins).size().expandedTo(window.minimumSize());
    if (client != window.size())
        window.resize(client);
    // move() places the frame's corner for a top-level window.
    window.move(fitted.topLeft());
}

} // namespace loopdeck::screenfit
