#pragma once

#include "audio/OutputDisplay.h"

#include <QWidget>

namespace loopdeck {

class LevelMeter;
class OutputDisplayView;

// Beside the transport: the left level meter, the spectrum / oscilloscope area
// and the right level meter, driven by one OutputDisplay it owns.
class OutputDisplaySection : public QWidget
{
    Q_OBJECT

public:
    explicit OutputDisplaySection(OutputDisplay::StreamSource source,
                                  OutputDisplay::Drive drive = OutputDisplay::Drive::Timer,
                                  QWidget *parent = nullptr);

    OutputDisplay &display() { return m_display; }
    OutputDisplayView *view() const { return m_view; }
    LevelMeter *leftMeter() const { return m_left; }
    LevelMeter *rightMeter() const { return m_right; }

public Q_SLOTS:
    // An export stops the display's timer while it runs, and starts it again after.
    void setSuspended(bool suspended) { m_display.setSuspended(suspended); }

private:
    OutputDisplay m_display;
    LevelMeter *m_left;
    OutputDisplayView *m_view;
    LevelMeter *m_right;
};

} // namespace loopdeck
