#pragma once

#include <QByteArray>
#include <QList>

namespace loopdeck {

// The undo history of the markers: whole snapshots (see SnapshotLine.h) with a
// current index. It keeps the current snapshot and at most 20 earlier ones. More
// than one snapshot means the markers changed since they were loaded or stored.
class MarkerHistory
{
public:
    static constexpr int kMaxSnapshots = 21;

    // Drops the redo steps, then the oldest snapshot when the list is full, and
    // appends the snapshot as the current one.
    void commit(QByteArray snapshot);
    // Step back or forward; at either end the index stays. Both return the snapshot
    // to restore, which at an end is the current one again.
    const QByteArray &undo();
    const QByteArray &redo();
    void clear();

    int size() const { return int(m_snapshots.size()); }
    int currentIndex() const { return m_current; }
    bool isEmpty() const { return m_snapshots.isEmpty(); }
    // The current snapshot; empty when there is none.
    const QByteArray &current() const;

private:
    QList<QByteArray> m_snapshots;
    int m_current = -1;
};

} // namespace loopdeck
