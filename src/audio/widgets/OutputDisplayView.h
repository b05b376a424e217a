#pragma once

#include "audio/widgets/OutputDisplayPainter.h"

#include <QWidget>

namespace loopdeck {

class OutputDisplay;

// The spectrum / oscilloscope area: while the stream plays it shows the frames
// of the display, drawn off-screen as they come; otherwise its background
// picture. A click switches between spectrum and oscilloscope.
class OutputDisplayView : public QWidget
{
    Q_OBJECT

public:
    explicit OutputDisplayView(OutputDisplay &display, QWidget *parent = nullptr);

    // What the area shows now: the last frame, or the background picture while hidden.
    const QImage &picture() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void drawFrame();

    OutputDisplay &m_display;
    OutputDisplayPainter m_painter;
};

} // namespace loopdeck
