#pragma once

#include "control/MidiMessage.h"

#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class RtMidiIn;

namespace loopdeck::control {

// The MIDI inputs of the system through RtMidi: JACK's MIDI ports when a JACK
// server runs, else the ALSA sequencer's. Every input the user chose (or all)
// is opened; a port that appears later is opened at the next look (once a
// second), one that goes away is let go quietly.
//
// Threads: RtMidi calls back on a thread of its own per input. That thread
// only parses (MidiParser, one per input) and puts edges in a bounded queue;
// it never touches a widget. One posted event of high priority per batch
// wakes this object's thread, which hands the edges on through edge(). A
// flood beyond the queue (kQueueSize edges not yet handed on) loses the
// excess, counted in dropped(). Everything else: the thread this object lives
// on (the UI thread).
class MidiInput : public QObject
{
    Q_OBJECT

public:
    enum class Api { Auto, Alsa, Jack };
    static constexpr std::size_t kQueueSize = 4096;

    explicit MidiInput(Api api = Api::Auto, QObject *parent = nullptr);
    ~MidiInput() override;

    // Which MIDI system is used; false when none can be reached.
    bool available() const { return bool(m_scanner); }
    Api api() const { return m_api; }
    QString systemName() const;
    // The inputs seen at the last look, and the ones open now.
    const QStringList &ports() const { return m_seen; }
    QStringList openPorts() const;
    // All inputs, or only the named ones.
    void choose(bool all, const QStringList &names);
    // Looks at the inputs now (the timer does it every second).
    void rescan();
    void setRescanInterval(int ms) { m_rescan.setInterval(ms); }
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

Q_SIGNALS:
    void edge(const loopdeck::control::MidiEdge &e);
    // The inputs seen or opened changed.
    void portsChanged();

protected:
    bool event(QEvent *event) override;

private:
    struct Port;
    static void onMessage(double stamp, std::vector<unsigned char> *message, void *port);
    void push(const MidiEdge &e);
    bool wanted(const QString &name) const;

    Api m_api = Api::Alsa;
    std::unique_ptr<RtMidiIn> m_scanner; // lists the ports; opens none
    std::vector<std::unique_ptr<Port>> m_open;
    QStringList m_seen;
    bool m_all = true;
    QStringList m_chosen;
    QTimer m_rescan;

    std::mutex m_queueLock; // the input threads' and this thread's
    std::vector<MidiEdge> m_queue;
    std::vector<MidiEdge> m_draining;
    std::atomic<bool> m_wakePosted{false};
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace loopdeck::control
