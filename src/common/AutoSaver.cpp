#include "common/AutoSaver.h"

namespace loopdeck {

AutoSaver::AutoSaver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AutoSaver::check);
}

void AutoSaver::add(State state, Write write)
{
    Entry e{std::move(state), std::move(write), {}, {}, 0};
    e.written = e.state();
    e.seen = e.written;
    m_entries.push_back(std::move(e));
}

void AutoSaver::check()
{
    for (Entry &e : m_entries) {
        QByteArray now = e.state();
        if (now == e.written) {
            e.seen = now;
            e.waited = 0;
            continue;
        }
        const bool settled = now == e.seen;
        e.seen = now;
        if (!settled && ++e.waited < kMaxWaitChecks)
            continue;
        if (e.write()) {
            // A write may tidy what it writes (the recent lists drop missing paths).
            e.written = e.state();
            e.seen = e.written;
            e.waited = 0;
        }
    }
}

void AutoSaver::markAllWritten()
{
    for (Entry &e : m_entries) {
        e.written = e.state();
        e.seen = e.written;
        e.waited = 0;
    }
}

} // namespace loopdeck
