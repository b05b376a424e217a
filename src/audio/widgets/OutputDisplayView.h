#pragma once

#include "audio/widgets/OutputDisplayPainter.h"

#include <QRegion>
#include <QWidget>

#include <array>

namespace loopdeck {

class OutputDisplay;

// The level display beside the transport, in one widget: the left level meter,
// the spectrum / oscilloscope area and the right level meter.
//
// While the stream plays the area shows the frames of the display, drawn
// off-screen as they come; otherwise its background picture. A click on the area
// switches between spectrum and oscilloscope. Each meter is a slim vertical bar,
// 0 … OutputDisplay::kMeterMax from the bottom up.
//
// It runs all through playback, so it keeps its cost down: one widget, so one
// paint a tick; of that only the part that changed (the bars whose height or
// peak mark moved, a meter whose bar moved by a pixel); and while it cannot be
// seen (hidden, or its window minimised) the display is told so and does no work.
//
// Each repaint of its own would also cost a round trip to the display server,
// more than the drawing itself. A window that repaints on a beat anyway calls
// beat() on it: while beats come, a frame waits for the next one and goes to
// the screen in the window's repaint. Without beats frames go at once.
class OutputDisplayView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMeterWidth = 5;
    static constexpr int kGap = 2; // between a meter and the area

    explicit OutputDisplayView(OutputDisplay &display, QWidget *parent = nullptr);

    // What the area shows now: the last frame, or the background picture while hidden.
    const QImage &picture() const;
    // Where the area and the meters sit in the widget.
    QRect areaRect() const;
    QRect meterRect(int side) const; // 0 left, 1 right
    // The levels the meters show (0 … OutputDisplay::kMeterMax).
    int level(int side) const { return m_levels[std::size_t(side)]; }
    // Lit pixels of a meter's bar for a level.
    int litPixels(int level) const;

    // The window is about to repaint: what waits goes along. Frames wait for the
    // next beat from now on, as long as one comes between two frames.
    void beat();
    // What waits for the next beat, in the view's coordinates.
    const QRegion &waiting() const { return m_waiting; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawFrame();
    void setLevels(int left, int right);
    void updateWatched();
    // Marks `changed` for repainting, now or at the next beat.
    void repaintSoon(const QRect &changed);
    void putWaitingOnScreen();
    // The hint of the part under `pos`: -1 none, 0 left meter, 1 right meter, 2 the area.
    int partAt(const QPoint &pos) const;
    QString hintOf(int part) const;

    OutputDisplay &m_display;
    OutputDisplayPainter m_painter;
    std::array<int, 2> m_levels{};
    QRegion m_waiting;      // changed, waiting for the next beat
    bool m_beatSeen = false;       // a beat came since the last frame
    bool m_waitForBeat = false;    // the frame being drawn waits for the next beat
    int m_hoveredPart = -1; // whose hint went to the status line
    QWidget *m_window = nullptr; // the window whose minimising is watched
};

} // namespace loopdeck
