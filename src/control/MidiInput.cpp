/*
 * Finds and opens the system's MIDI inputs and carries their edges from RtMidi's threads to the
 * thread of this object. The scanner lists the ports, and rescan() brings the open ones in line
 * with that list and the user's choice. A message goes through its port's parser into the locked
 * queue; a posted event then has event() swap the queue out and emit the edges. Only the queue,
 * the wake flag and the drop counter are shared between threads.
 */
#include "control/MidiInput.h"

#include <QCoreApplication>

#include <RtMidi.h>

using namespace Qt::StringLiterals;

namespace loopdeck::control {

namespace {

// Registered with Qt, so that event() cannot mistake another custom event for its own.
const QEvent::Type kDrainEvent = QEvent::Type(QEvent::registerEventType());
constexpr const char *kClientName = "Loopdeck";

// With an error callback set, RtMidi reports errors here instead of printing or throwing them. The
// flag, if given, records that there was one.
void quietError(RtMidiError::Type, const std::string &, void *flag)
{
    if (flag)
        *static_cast<bool *>(flag) = true;
}

// A scanner on this API, or null when the system cannot be reached.
std::unique_ptr<RtMidiIn> scannerFor(RtMidi::Api api)
{
    try {
        auto in = std::make_unique<RtMidiIn>(api, kClientName);
        bool failed = false;
        in->setErrorCallback(quietError, &failed);
        in->getPortCount(); // JACK connects here: no server, a warning
        // The flag is a local variable and the scanner outlives it, so the callback must let go of
        // its address before the return.
        in->setErrorCallback(quietError, nullptr);
        if (failed)
            return nullptr;
        return in;
    } catch (const RtMidiError &) {
        return nullptr;
    }
}

} // namespace

struct MidiInput::Port
{
    QString name;
    MidiInput *owner = nullptr;
    MidiParser parser; // the input thread's only
    // Declared last and so destroyed first: its thread has ended before the parser that thread
    // uses goes away.
    std::unique_ptr<RtMidiIn> in;
};

MidiInput::MidiInput(Api api, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<loopdeck::control::MidiEdge>();
    // Both buffers get their full size here because they trade places at every drain. push() then
    // never has to allocate on an input thread while it holds the lock.
    m_queue.reserve(kQueueSize);
    m_draining.reserve(kQueueSize);
    // Auto tries JACK first and falls back to ALSA; Jack alone has no fallback. The choice is made
    // once, here: a JACK server started later is not picked up.
    if (api == Api::Jack || api == Api::Auto) {
        m_scanner = scannerFor(RtMidi::UNIX_JACK);
        m_api = Api::Jack;
    }
    if (!m_scanner && api != Api::Jack) {
        m_scanner = scannerFor(RtMidi::LINUX_ALSA);
        m_api = Api::Alsa;
    }
    m_rescan.setInterval(1000);
    connect(&m_rescan, &QTimer::timeout, this, &MidiInput::rescan);
    // Without a scanner the timer is not started, and available() stays false.
    if (m_scanner) {
        rescan();
        m_rescan.start();
    }
}

MidiInput::~MidiInput()
{
    // Each input's thread ends with its RtMidiIn, before the queue goes.
    m_open.clear();
}

QString MidiInput::systemName() const
{
    if (!m_scanner)
        return QString();
    return m_api == Api::Jack ? u"JACK"_s : u"ALSA sequencer"_s;
}

QStringList MidiInput::openPorts() const
{
    QStringList names;
    for (const auto &p : m_open)
        names << p->name;
    return names;
}

void MidiInput::choose(bool all, const QStringList &names)
{
    m_all = all;
    m_chosen = names;
    rescan();
}

bool MidiInput::wanted(const QString &name) const { return m_all || m_chosen.contains(name); }

void MidiInput::rescan()
{
    if (!m_scanner)
        return;
    QStringList seen;
    try {
        const unsigned count = m_scanner->getPortCount();
        for (unsigned i = 0; i < count; ++i)
            seen << QString::fromStdString(m_scanner->getPortName(i));
    } catch (const RtMidiError &) {
        // Returning before anything is compared keeps the open inputs open; an empty list taken as
        // real would close them all.
        return; // the system went away for a moment: look again later
    }
    bool changed = seen != m_seen;
    m_seen = seen;
    // Let go of the inputs gone or no longer chosen.
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (!seen.contains((*it)->name) || !wanted((*it)->name)) {
            it = m_open.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // Open the new ones. The port's number is looked up again right before
    // opening: the list may have changed since.
    const RtMidi::Api api = m_api == Api::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
    for (const QString &name : seen) {
        // Inputs are told apart by name alone, so when two ports share a name, one open input
        // stands for both.
        if (!wanted(name) || openPorts().contains(name))
            continue;
        auto port = std::make_unique<Port>();
        port->name = name;
        port->owner = this;
        try {
            port->in = std::make_unique<RtMidiIn>(api, kClientName, 1024);
            port->in->setErrorCallback(quietError, nullptr);
            // The count itself is no valid port number, so it serves as "not found" until a name
            // matches.
            unsigned number = port->in->getPortCount();
            for (unsigned i = 0; i < port->in->getPortCount(); ++i)
                if (QString::fromStdString(port->in->getPortName(i)) == name)
                    number = i;
            // A port left out here or below is destroyed at the end of this turn. As it never got
            // into m_open, the next look tries it again.
            if (number >= port->in->getPortCount())
                continue;
            // SysEx, timing and active sensing never reach the callback.
            port->in->ignoreTypes(true, true, true);
            // Set before the port opens, so that no early message ends up in RtMidi's own queue,
            // which nothing here reads. The pointer stays good when the port moves into m_open,
            // since only the unique_ptr moves.
            port->in->setCallback(&MidiInput::onMessage, port.get());
            port->in->openPort(number, "in");
            if (!port->in->isPortOpen())
                continue;
        } catch (const RtMidiError &) {
            continue; // gone between the look and the open: the next look tries again
        }
        m_open.push_back(std::move(port));
        changed = true;
    }
    if (changed)
        Q_EMIT portsChanged();
}

// Runs on the input's own RtMidi thread. Messages from which the parser makes no edge end here.
void MidiInput::onMessage(double, std::vector<unsigned char> *message, void *user)
{
    auto *port = static_cast<Port *>(user);
    if (!message || !port)
        return;
    if (const std::optional<MidiEdge> e = port->parser.feed(message->data(), message->size()))
        port->owner->push(*e);
}

void MidiInput::push(const MidiEdge &e)
{
    {
        const std::lock_guard lock(m_queueLock);
        if (m_queue.size() >= kQueueSize) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        m_queue.push_back(e);
    }
    // Only the edge that finds the flag down posts an event; later ones ride along with it, so a
    // burst does not fill the event loop. Qt owns the event once it is posted.
    if (!m_wakePosted.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent), Qt::HighEventPriority);
}

bool MidiInput::event(QEvent *event)
{
    if (event->type() != kDrainEvent)
        return QObject::event(event);
    // Lowered before the swap. The other way round, an edge queued between the two would see the
    // flag still up, post nothing and lie there until another edge came. As it is, the worst case
    // is an extra event that finds the queue empty.
    m_wakePosted.store(false);
    {
        const std::lock_guard lock(m_queueLock);
        // The lock is held just for the swap, so input threads do not wait while the slots below
        // run.
        m_draining.swap(m_queue);
    }
    for (const MidiEdge &e : m_draining)
        Q_EMIT edge(e);
    // Clearing keeps the capacity, so the buffer is ready to be the queue after the next swap.
    m_draining.clear();
    return true;
}

} // namespace loopdeck::control
