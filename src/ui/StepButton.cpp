#include "ui/StepButton.h"

namespace loopdeck {

StepButton::StepButton(Glyph glyph, QWidget *parent)
    : GlyphButton(glyph, parent)
{
    m_clock.start();
    m_repeat.setInterval(int(RepeatStepper::kRepeatInterval));
    connect(this, &QAbstractButton::pressed, this, [this] {
        m_stepper.press(m_clock.elapsed(), [this] { Q_EMIT step(); });
        m_repeat.start();
    });
    connect(this, &QAbstractButton::released, &m_repeat, &QTimer::stop);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        m_stepper.repeat(m_clock.elapsed(), [this] { Q_EMIT step(); });
    });
}

} // namespace loopdeck
