#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace loopdeck {

// Writes state soon after it changes, so a crash or a kill loses at most the last
// moments and not the whole sitting. Each entry gives its state as bytes and a
// write; every kIntervalMs the saver looks at each state and writes it once it has
// stood still for one interval (or has been changing for kMaxWaitChecks
// intervals), and again after a failed write until one succeeds.
//
// Tests call check() instead of waiting for the timer. UI thread only.
class AutoSaver : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 1500;
    static constexpr int kMaxWaitChecks = 4;

    using State = std::function<QByteArray()>;
    using Write = std::function<bool()>; // false: failed, try again later

    explicit AutoSaver(QObject *parent = nullptr);

    // The state as it is now counts as written.
    void add(State state, Write write);
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

    // One look at every state (the timer's work).
    void check();
    // Every state as it is now counts as written (after the close wrote them).
    void markAllWritten();

private:
    struct Entry
    {
        State state;
        Write write;
        QByteArray written;
        QByteArray seen;
        int waited = 0;
    };
    std::vector<Entry> m_entries;
    QTimer m_timer;
};

} // namespace loopdeck
