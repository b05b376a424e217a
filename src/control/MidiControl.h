#pragma once

#include "common/SteadyClock.h"
#include "control/MidiGestures.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace loopdeck::control {

// The MIDI bindings at work: edges in (from MidiInput, on this object's
// thread), actions out by their ids, once per press and gesture. While
// learning, the next control that goes down is handed to the learner instead
// and gives no action.
//
// UI thread only (the thread it lives on).
class MidiControl : public QObject
{
    Q_OBJECT

public:
    explicit MidiControl(SteadyClock clock = {}, QObject *parent = nullptr);

    void setBindings(std::vector<MidiBinding> bindings);
    const std::vector<MidiBinding> &bindings() const { return m_gestures.bindings(); }
    void setClock(SteadyClock clock) { m_clock = std::move(clock); }

    void edge(const MidiEdge &e);
    // Gives what waited until now (the timer does this; tests with a clock of
    // their own call it after stepping the clock).
    void advance();

    using Learner = std::function<void(const MidiEdge &e)>;
    void learn(Learner learner);
    void cancelLearn() { m_learner = {}; }
    bool learning() const { return bool(m_learner); }

Q_SIGNALS:
    void actionGiven(const QString &id);

private:
    void give(const QStringList &ids);
    void schedule();

    SteadyClock m_clock;
    MidiGestures m_gestures;
    Learner m_learner;
    QTimer m_timer;
};

} // namespace loopdeck::control
