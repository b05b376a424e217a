/*
 * Runs the gesture logic on a clock and a single-shot timer. An edge goes either to a waiting
 * learner or to MidiGestures, and the action ids that come back leave through actionGiven. After
 * that the timer is set for the next wait that ends.
 */
#include "control/MidiControl.h"

#include <algorithm>

namespace loopdeck::control {

MidiControl::MidiControl(SteadyClock clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : steadyClock())
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MidiControl::advance);
}

void MidiControl::setBindings(std::vector<MidiBinding> bindings)
{
    m_gestures.setBindings(std::move(bindings));
    m_timer.stop();
}

void MidiControl::edge(const MidiEdge &e)
{
    if (m_learner) {
        if (e.down) {
            Learner learner = std::move(m_learner);
            // Emptied before the call, so that a learner which calls learn() again is not wiped
            // out afterwards.
            m_learner = {};
            learner(e);
        }
        return;
    }
    give(m_gestures.edge(e, m_clock()));
    schedule();
}

void MidiControl::advance()
{
    give(m_gestures.advance(m_clock()));
    schedule();
}

void MidiControl::learn(Learner learner) { m_learner = std::move(learner); }

void MidiControl::give(const QStringList &ids)
{
    for (const QString &id : ids)
        Q_EMIT actionGiven(id);
}

void MidiControl::schedule()
{
    const std::optional<std::int64_t> next = m_gestures.nextDeadline();
    if (!next) {
        m_timer.stop();
        return;
    }
    // A deadline already past gives 0; a far one is looked at again after a minute.
    m_timer.start(int(std::clamp<std::int64_t>(*next - m_clock(), 0, 60'000)));
}

} // namespace loopdeck::control
