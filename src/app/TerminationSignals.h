#pragma once

#include <QObject>

class QSocketNotifier;

namespace loopdeck {

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, kill, Ctrl+C in the
// terminal) end the player through its normal close instead of killing it on
// the spot, so the settings are written and unsaved markers are kept.
//
// The handler only write()s the signal's number into a pipe (all a signal
// handler may safely do); the pipe's reading end wakes a QSocketNotifier on the
// thread that created this object, which emits received() from its event loop.
// Signals that arrive before the event loop runs wait in the pipe.
//
// One per process (the handlers are the process's); created and destroyed on
// the UI thread. Destruction puts the default handling back.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up (the signals then
    // end the process as before).
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // Once per signal, on the UI thread.
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace loopdeck
