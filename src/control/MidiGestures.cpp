/*
 * Decides from down and up edges, and the time of each, which gesture a press was and which
 * actions it gives. Each control with a long or double press bound has a State; edge() moves it
 * on, and advance() settles the waits that end by time alone. The caller has to pass times from
 * one steady clock and call advance() by nextDeadline(), or a long press is not noticed while held
 * and a single press stays pending.
 */
#include "control/MidiGestures.h"

#include <algorithm>

namespace loopdeck::control {

using G = MidiTrigger::Gesture;

void MidiGestures::setBindings(std::vector<MidiBinding> bindings)
{
    m_bindings = std::move(bindings);
    // Presses in progress are forgotten. The release of a control held during the change finds no
    // press to end and gives nothing.
    m_states.clear();
    m_controls.clear();
}

// An action bound to the same control twice, say once on channel 1 and once on any channel, is
// listed once, so one press does not give it twice.
QStringList MidiGestures::actionsFor(const MidiEdge &e, G gesture) const
{
    QStringList ids;
    for (const MidiBinding &b : m_bindings) {
        const MidiTrigger &t = b.trigger;
        if (t.gesture == gesture && t.kind == e.kind && t.number == e.number && (t.channel < 0 || t.channel == e.channel)
            && !ids.contains(b.action))
            ids << b.action;
    }
    return ids;
}

QStringList MidiGestures::edge(const MidiEdge &e, std::int64_t nowMs)
{
    // Waits that ended before this edge are settled first, so their actions come ahead of this
    // edge's own.
    QStringList fire = advance(nowMs);
    const bool waits = !actionsFor(e, G::LongPress).isEmpty() || !actionsFor(e, G::DoublePress).isEmpty();
    const quint32 key = keyOf(e);
    if (!waits) {
        // Only a press is bound (or nothing): at once, on the way down.
        m_states.remove(key);
        if (e.down)
            fire += actionsFor(e, G::Press);
        return fire;
    }
    State &s = m_states[key];
    m_controls[key] = e;
    s.hasLong = !actionsFor(e, G::LongPress).isEmpty();
    if (e.down) {
        if (s.down)
            return fire; // down again without an up between: the same press
        s.down = true;
        s.spent = false;
        s.downAt = nowMs;
        if (s.tapPending && nowMs - s.tapEndedAt <= kDoublePressMs) {
            s.tapPending = false;
            // The second press is used up by the double press, so its release gives nothing and
            // holding it does not become a long press.
            s.spent = true;
            fire += actionsFor(e, G::DoublePress);
        } else if (s.tapPending) {
            // The first press's wait ran out unseen (no advance() in between).
            s.tapPending = false;
            fire += actionsFor(e, G::Press);
        }
        // A program change has no release of its own. Ended at the moment it began, it was held 0
        // ms and cannot be a long press, but two within 300 ms make a double press.
        if (e.kind == MidiTrigger::Kind::Program)
            release(e, s, nowMs, fire);
    } else {
        release(e, s, nowMs, fire);
    }
    return fire;
}

void MidiGestures::release(const MidiEdge &e, State &s, std::int64_t nowMs, QStringList &fire)
{
    // An up without a down before it, such as after the bindings changed, is ignored.
    if (!s.down)
        return;
    s.down = false;
    if (s.spent)
        return;
    if (!actionsFor(e, G::LongPress).isEmpty() && nowMs - s.downAt >= kLongPressMs) {
        s.spent = true;
        fire += actionsFor(e, G::LongPress);
        return;
    }
    if (!actionsFor(e, G::DoublePress).isEmpty()) {
        // The press action is held back until a second press can no longer come. Released at 1100,
        // a press up to 1400 makes it a double; from 1401 on, advance() gives the press.
        s.tapPending = true;
        s.tapEndedAt = nowMs;
        return;
    }
    fire += actionsFor(e, G::Press);
}

QStringList MidiGestures::advance(std::int64_t nowMs)
{
    QStringList fire;
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        State &s = it.value();
        // edge() stores the control whenever it makes a state, so there is one for every state
        // here.
        const MidiEdge &e = m_controls[it.key()];
        if (s.down && !s.spent && s.hasLong && nowMs - s.downAt >= kLongPressMs) {
            s.spent = true;
            fire += actionsFor(e, G::LongPress);
        }
        if (s.tapPending && nowMs - s.tapEndedAt > kDoublePressMs) {
            s.tapPending = false;
            fire += actionsFor(e, G::Press);
        }
    }
    return fire;
}

std::optional<std::int64_t> MidiGestures::nextDeadline() const
{
    std::optional<std::int64_t> next;
    auto consider = [&next](std::int64_t t) { next = next ? std::min(*next, t) : t; };
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        const State &s = it.value();
        if (s.down && !s.spent && s.hasLong)
            consider(s.downAt + kLongPressMs);
        // The extra millisecond matches the strict comparison in advance(): at exactly 300 ms a
        // second press still counts, so waking then would settle nothing.
        if (s.tapPending)
            consider(s.tapEndedAt + kDoublePressMs + 1);
    }
    return next;
}

} // namespace loopdeck::control
