/*
 * Keeps the markers in a vector in z-order, beside a hash that counts how many sit at each
 * position. The non-const at() lets callers change a position unseen, so it notes the index, and
 * syncIndex compares the noted markers with their last counted position before the hash is used.
 * Operations that reorder or remove markers must sync first and then change m_markers and
 * m_counted alike, since both are addressed by the same index. Selection and loop flags play no
 * part in the counts.
 */
#include "markers/MarkerCollection.h"

#include <algorithm>

namespace loopdeck {

// The index is not checked, so it must lie in 0 to count() - 1. While the counts are invalid
// nothing needs noting, because the next lookup recounts everything.
MarkerRecord &MarkerCollection::at(int index)
{
    if (m_countsValid) {
        m_handedOut.push_back(index);
        // A walk over all markers through at(): recounting all is as cheap.
        if (m_handedOut.size() > m_markers.size() + 16) {
            m_handedOut.clear();
            m_countsValid = false;
        }
    }
    // Stays set when syncIndex empties the list, as the caller may write through the reference
    // after that lookup.
    m_lastHandedOut = index;
    return m_markers[std::size_t(index)];
}

void MarkerCollection::untally(std::int64_t position) const
{
    // Entries that reach 0 are erased, so that contains() alone tells whether a position is taken.
    const auto it = m_counts.find(position);
    if (it != m_counts.end() && --*it <= 0)
        m_counts.erase(it);
}

void MarkerCollection::syncIndex() const
{
    if (!m_countsValid) {
        m_counts.clear();
        m_counted.resize(m_markers.size());
        for (std::size_t i = 0; i < m_markers.size(); ++i) {
            m_counted[i] = m_markers[i].position;
            tally(m_counted[i]);
        }
        m_handedOut.clear();
        m_countsValid = true;
        return;
    }
    auto recount = [this](int i) {
        // The last index handed out outlives removals and clear(), so it may lie past the end by
        // now.
        if (i < 0 || i >= count())
            return;
        const std::int64_t now = m_markers[std::size_t(i)].position;
        // The old position has to be remembered here: the record holds only the new one, and the
        // old count must go down.
        std::int64_t &was = m_counted[std::size_t(i)];
        if (now != was) {
            untally(was);
            tally(now);
            was = now;
        }
    };
    for (int i : m_handedOut)
        recount(i);
    m_handedOut.clear();
    recount(m_lastHandedOut);
}

int MarkerCollection::indexAt(std::int64_t position) const
{
    syncIndex();
    // A free position is answered by the hash alone; only a taken one costs the walk to its first
    // marker.
    if (!m_counts.contains(position))
        return -1;
    for (int i = 0; i < count(); ++i)
        if (m_markers[std::size_t(i)].position == position)
            return i;
    return -1;
}

int MarkerCollection::addMarker(std::int64_t position, bool select)
{
    // Must run before the push, so that an edit made through at() is counted when the position is
    // tested.
    syncIndex();
    if (m_counts.contains(position))
        return -1;
    MarkerRecord marker;
    marker.position = position;
    // Names follow the count and can repeat: with "1", "2", "3" and the first removed, the next
    // marker is again "3".
    marker.markerName = QString::number(count() + 1);
    m_markers.push_back(std::move(marker));
    m_counted.push_back(position);
    tally(position);
    const int index = count() - 1;
    if (select)
        selectOnlyMarker(index);
    return index;
}

int MarkerCollection::bringToFront(int index)
{
    if (index < 0 || index >= count())
        return index;
    // Noted indices refer to the order before the rotation; afterwards an edited marker would no
    // longer be found under its index.
    syncIndex();
    // Index 1 of A B C D gives A C D B and returns 3; the others keep their order.
    std::rotate(m_markers.begin() + index, m_markers.begin() + index + 1, m_markers.end());
    std::rotate(m_counted.begin() + index, m_counted.begin() + index + 1, m_counted.end());
    return count() - 1;
}

void MarkerCollection::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    syncIndex();
    // Untallies the position that was counted, which the sync has just made equal to the marker's
    // own.
    untally(m_counted[std::size_t(index)]);
    m_markers.erase(m_markers.begin() + index);
    m_counted.erase(m_counted.begin() + index);
}

void MarkerCollection::clear()
{
    // A restore clears and adds as many again: keep the room.
    const qsizetype counted = m_counts.size();
    m_markers.clear();
    m_counted.clear();
    m_counts.clear();
    m_counts.reserve(counted);
    m_handedOut.clear();
    // An empty hash is exact for an empty collection, so no recount is due.
    m_countsValid = true;
}

int MarkerCollection::removeSelected()
{
    syncIndex();
    // Packs the survivors to the front in one pass, in order. With only the middle of three
    // selected, index 2 moves to slot 1, kept ends at 2 and 1 is returned.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        if (m_markers[i].selected) {
            untally(m_counted[i]);
            continue;
        }
        if (kept != i) {
            m_markers[kept] = std::move(m_markers[i]);
            m_counted[kept] = m_counted[i];
        }
        ++kept;
    }
    const int removed = int(m_markers.size() - kept);
    m_markers.resize(kept);
    m_counted.resize(kept);
    return removed;
}

void MarkerCollection::selectOnlyMarker(int index)
{
    for (auto &m : m_markers)
        m.selected = false;
    if (index >= 0 && index < count())
        m_markers[std::size_t(index)].selected = true;
}

void MarkerCollection::toggleMarkerSelection(int index)
{
    if (index >= 0 && index < count())
        m_markers[std::size_t(index)].selected = !m_markers[std::size_t(index)].selected;
}

void MarkerCollection::rangeSelectMarkers()
{
    if (isEmpty())
        return;
    const std::int64_t clicked = m_markers.back().position;
    std::int64_t anchor;
    // With 100, 400 and 900 in the file and 900 clicked, a selected 400 just before it gives 400
    // to 900; if it is not selected, the range starts at 100.
    if (count() >= 2 && m_markers[m_markers.size() - 2].selected) {
        anchor = m_markers[m_markers.size() - 2].position;
    } else {
        anchor = std::min_element(m_markers.begin(), m_markers.end(),
                                  [](const auto &a, const auto &b) { return a.position < b.position; })
                     ->position;
    }
    if (anchor == clicked)
        return;
    // minmax returns references, here to two locals that live as long as the loop. Markers
    // selected outside the range stay selected.
    const auto [low, high] = std::minmax(anchor, clicked);
    for (auto &m : m_markers)
        if (m.position >= low && m.position <= high)
            m.selected = true;
}

void MarkerCollection::selectAllMarkers()
{
    for (auto &m : m_markers)
        m.selected = true;
}

void MarkerCollection::deselectAllMarkers()
{
    for (auto &m : m_markers)
        m.selected = false;
}

void MarkerCollection::invertMarkerSelection()
{
    for (auto &m : m_markers)
        m.selected = !m.selected;
}

int MarkerCollection::selectedCount() const
{
    return int(std::count_if(m_markers.begin(), m_markers.end(), [](const auto &m) { return m.selected; }));
}

std::vector<std::int64_t> MarkerCollection::sortedMarkerPositions() const
{
    std::vector<std::int64_t> positions;
    positions.reserve(m_markers.size());
    for (const auto &m : m_markers)
        positions.push_back(m.position);
    std::sort(positions.begin(), positions.end());
    // Moving can put two markers on one position, and unique needs the sorted order to find them.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::pair<std::int64_t, std::int64_t> MarkerCollection::regionAround(std::int64_t position,
                                                                      std::int64_t streamLength) const
{
    // The flags let the first marker on a side replace the file's end. With markers at 100, 400
    // and 900, position 500 gives 400 to 900, and 400 itself gives 100 to 900.
    std::int64_t start = 0;
    std::int64_t end = streamLength - 1;
    bool haveStart = false;
    bool haveEnd = false;
    for (const auto &m : m_markers) {
        if (m.position < position && (!haveStart || m.position > start)) {
            start = m.position;
            haveStart = true;
        } else if (m.position > position && (!haveEnd || m.position < end)) {
            end = m.position;
            haveEnd = true;
        }
    }
    return {start, end};
}

void MarkerCollection::setLoopFlagsFrom(std::int64_t loopStart, std::int64_t loopEnd)
{
    for (auto &m : m_markers) {
        // Assigned on every marker, so flags from an earlier loop go away in the same pass.
        m.isLoopStart = m.position == loopStart;
        m.isLoopEnd = m.position == loopEnd;
    }
}

void MarkerCollection::clearLoopFlags()
{
    for (auto &m : m_markers)
        m.isLoopStart = m.isLoopEnd = false;
}

} // namespace loopdeck
