#pragma once

#include "markers/TMarkerLayer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace loopdeck {

// The markers of the open file in z-order: a new marker is appended and a clicked
// one is moved to the end, so the last marker is the one added or clicked most
// recently. Anything that needs time order asks for sortedMarkerPositions().
//
// Markers are addressed by their index in this order; an operation that reorders
// returns the marker's new index. UI thread only.
class MarkerCollection
{
public:
    int count() const { return int(m_markers.size()); }
    bool isEmpty() const { return m_markers.empty(); }
    const TMarkerLayer &at(int index) const { return m_markers[std::size_t(index)]; }
    TMarkerLayer &at(int index) { return m_markers[std::size_t(index)]; }
    const std::vector<TMarkerLayer> &markers() const { return m_markers; }
    // Index of the first marker at exactly this position, or -1.
    int indexAt(std::int64_t position) const;

    // Appends a marker named after the new count, or returns -1 (and changes
    // nothing) when a marker already sits at the position.
    int addMarker(std::int64_t position, bool select);
    // Moves the marker to the end of the collection; returns its new index.
    int bringToFront(int index);
    void removeAt(int index);
    void clear() { m_markers.clear(); }
    // Removes every selected marker; returns how many went.
    int removeSelected();

    // -1 clears the selection only.
    void selectOnlyMarker(int index);
    void toggleMarkerSelection(int index);
    // The clicked marker must already be the last one. The anchor is the marker
    // before it when that one is selected, else the earliest marker in the file;
    // everything between the two positions (both included) becomes selected.
    void rangeSelectMarkers();
    void selectAllMarkers();
    void deselectAllMarkers();
    void invertMarkerSelection();
    int selectedCount() const;

    // All positions ascending, without duplicates.
    std::vector<std::int64_t> sortedMarkerPositions() const;
    // The region a position lies in: the nearest marker positions strictly before
    // and after it, or the file's ends when there is none.
    std::pair<std::int64_t, std::int64_t> regionAround(std::int64_t position, std::int64_t streamLength) const;

    // Every marker's loop flags become whether it sits on the given boundaries.
    void setLoopFlagsFrom(std::int64_t loopStart, std::int64_t loopEnd);
    void clearLoopFlags();

private:
    std::vector<TMarkerLayer> m_markers;
};

} // namespace loopdeck
