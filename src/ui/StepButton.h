#pragma once

#include "ui/GlyphButton.h"
#include "ui/RepeatStepper.h"

#include <QElapsedTimer>
#include <QTimer>

namespace loopdeck {

// A small plus or minus button that steps a value: once on press, then (held)
// every 60 ms from 300 ms after the press.
class StepButton : public GlyphButton
{
    Q_OBJECT

public:
    StepButton(Glyph glyph, QWidget *parent = nullptr);

Q_SIGNALS:
    void step();

private:
    RepeatStepper m_stepper;
    QTimer m_repeat;
    QElapsedTimer m_clock;
};

} // namespace loopdeck
