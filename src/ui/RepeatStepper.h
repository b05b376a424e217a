#pragma once

#include <QtGlobal>

#include <functional>

namespace loopdeck {

// The timing of a step button: a press makes one step at once; while held, repeat
// events come every 60 ms, and each makes a step only from 300 ms after the press.
// So holding gives one step, a pause, then a fast run. Times are milliseconds of
// any steady clock, given by the caller (a test can use its own).
class RepeatStepper
{
public:
    static constexpr qint64 kRepeatInterval = 60;
    static constexpr qint64 kRepeatDelay = 300;

    void press(qint64 now, const std::function<void()> &step)
    {
        m_pressedAt = now;
        m_now = now;
        step();
    }

    void repeat(qint64 now, const std::function<void()> &step)
    {
        m_now = now;
        if (now - m_pressedAt >= kRepeatDelay)
            step();
    }

    qint64 now() const { return m_now; }

private:
    qint64 m_pressedAt = 0;
    qint64 m_now = 0;
};

} // namespace loopdeck
