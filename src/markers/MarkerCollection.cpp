#include "markers/MarkerCollection.h"

#include <algorithm>

namespace loopdeck {

int MarkerCollection::indexAt(std::int64_t position) const
{
    for (int i = 0; i < count(); ++i)
        if (m_markers[std::size_t(i)].position == position)
            return i;
    return -1;
}

int MarkerCollection::addMarker(std::int64_t position, bool select)
{
    if (indexAt(position) >= 0)
        return -1;
    TMarkerLayer marker;
    marker.position = position;
    marker.markerName = QString::number(count() + 1);
    m_markers.push_back(std::move(marker));
    const int index = count() - 1;
    if (select)
        selectOnlyMarker(index);
    return index;
}

int MarkerCollection::bringToFront(int index)
{
    if (index < 0 || index >= count())
        return index;
    std::rotate(m_markers.begin() + index, m_markers.begin() + index + 1, m_markers.end());
    return count() - 1;
}

void MarkerCollection::removeAt(int index)
{
    if (index >= 0 && index < count())
        m_markers.erase(m_markers.begin() + index);
}

int MarkerCollection::removeSelected()
{
    const auto before = m_markers.size();
    std::erase_if(m_markers, [](const TMarkerLayer &m) { return m.selected; });
    return int(before - m_markers.size());
}

void MarkerCollection::selectOnlyMarker(int index)
{
    for (auto &m : m_markers)
        m.selected = false;
    if (index >= 0 && index < count())
        at(index).selected = true;
}

void MarkerCollection::toggleMarkerSelection(int index)
{
    if (index >= 0 && index < count())
        at(index).selected = !at(index).selected;
}

void MarkerCollection::rangeSelectMarkers()
{
    if (isEmpty())
        return;
    const std::int64_t clicked = m_markers.back().position;
    std::int64_t anchor;
    if (count() >= 2 && m_markers[m_markers.size() - 2].selected) {
        anchor = m_markers[m_markers.size() - 2].position;
    } else {
        anchor = std::min_element(m_markers.begin(), m_markers.end(),
                                  [](const auto &a, const auto &b) { return a.position < b.position; })
                     ->position;
    }
    if (anchor == clicked)
        return;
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
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::pair<std::int64_t, std::int64_t> MarkerCollection::regionAround(std::int64_t position,
                                                                      std::int64_t streamLength) const
{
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
