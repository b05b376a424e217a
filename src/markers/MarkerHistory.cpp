/*
 * Holds the snapshots as one straight list with an index into it: undo and redo move the index,
 * commit cuts off whatever lies ahead of it.
 */
#include "markers/MarkerHistory.h"

namespace loopdeck {

void MarkerHistory::commit(QByteArray snapshot)
{
    if (m_current < size() - 1)
        m_snapshots.resize(m_current + 1);
    if (size() >= kMaxSnapshots)
        m_snapshots.removeFirst();
    m_snapshots.append(std::move(snapshot));
    m_current = size() - 1;
}

const QByteArray &MarkerHistory::undo()
{
    if (m_current > 0)
        --m_current;
    return current();
}

const QByteArray &MarkerHistory::redo()
{
    if (m_current < size() - 1)
        ++m_current;
    return current();
}

void MarkerHistory::clear()
{
    m_snapshots.clear();
    m_current = -1;
}

const QByteArray &MarkerHistory::current() const
{
    // The result is a reference, so the empty answer needs storage that outlives the call.
    static const QByteArray none;
    return m_current >= 0 ? m_snapshots[m_current] : none;
}

} // namespace loopdeck
