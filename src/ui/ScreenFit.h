#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace loopdeck::screenfit {

// Where windows may stand: the available area (without panels and docks) of
// the screen that shows most of `frame`; the primary screen's when none does.
QRect availableAreaFor(const QRect &frame);

// `frame` moved, and first shrunk where it is larger, so that it lies wholly
// inside `area`.
QRect keptInside(QRect frame, const QRect &area);

// The frame a window manager puts around a top-level window: the real one once
// the window has been shown, else an allowance for a usual title bar.
QMargins frameMarginsOf(const QWidget &window);

// The frame's rectangle of a top-level window: its real frame once shown, else
// where the frame will stand (a window's position is its frame's corner).
QRect outerRectOf(const QWidget &window);

// Moves a top-level window (and shrinks it, within its minimum size) so that
// its frame lies inside the available area of its screen.
void keepOnScreen(QWidget &window);

} // namespace loopdeck::screenfit
