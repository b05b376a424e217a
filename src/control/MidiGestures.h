#pragma once

#include "control/Bindings.h"
#include "control/MidiMessage.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace loopdeck::control {

// Which actions a control's presses give, by gesture. A control bound only to
// a press gives it the moment it goes down. A control that also has a long or
// a double press waits to know which it was: a long press (held 500 ms or
// more) gives its action while still held; a double press (the second press
// within 300 ms of the first one's release) gives its action on the second
// press; a press that is neither gives its action when it is over (at its
// release, or once the wait for a second press ends). A program change is a
// press and a release at once. Each press gives one action at most.
//
// The clock is the caller's (milliseconds of a steady clock), so tests step it.
// Not thread-safe: the UI thread's.
class MidiGestures
{
public:
    static constexpr std::int64_t kLongPressMs = 500;
    static constexpr std::int64_t kDoublePressMs = 300;

    void setBindings(std::vector<MidiBinding> bindings);
    const std::vector<MidiBinding> &bindings() const { return m_bindings; }
    // The actions this edge gives now.
    QStringList edge(const MidiEdge &e, std::int64_t nowMs);
    // The actions whose wait ended by now (a long press held, a single press
    // with no second one).
    QStringList advance(std::int64_t nowMs);
    // When advance() next has something to do; none while nothing waits.
    std::optional<std::int64_t> nextDeadline() const;

private:
    struct State
    {
        bool down = false;
        bool spent = false; // this press already gave its action
        std::int64_t downAt = 0;
        bool hasLong = false;    // a long press is bound to this control
        bool tapPending = false; // a short press waiting for a second one
        std::int64_t tapEndedAt = 0;
    };
    QStringList actionsFor(const MidiEdge &e, MidiTrigger::Gesture gesture) const;
    static quint32 keyOf(const MidiEdge &e) { return quint32(int(e.kind) << 16 | e.channel << 8 | e.number); }
    void release(const MidiEdge &e, State &s, std::int64_t nowMs, QStringList &fire);

    std::vector<MidiBinding> m_bindings;
    QHash<quint32, State> m_states;
    QHash<quint32, MidiEdge> m_controls; // the control each waiting state belongs to
};

} // namespace loopdeck::control
