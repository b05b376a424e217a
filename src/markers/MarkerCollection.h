#pragma once

#include "markers/MarkerRecord.h"

#include <QHash>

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
//
// Lookups by position take constant time, so that restoring thousands of markers
// one addMarker at a time stays linear. A reference from the non-const at() is for
// an edit made right away: a position changed through it is seen by the next
// lookup.
class MarkerCollection
{
public:
    int count() const { return int(m_markers.size()); }
    bool isEmpty() const { return m_markers.empty(); }
    const MarkerRecord &at(int index) const { return m_markers[std::size_t(index)]; }
    MarkerRecord &at(int index);
    const std::vector<MarkerRecord> &markers() const { return m_markers; }
    // Index of the first marker at exactly this position, or -1.
    int indexAt(std::int64_t position) const;

    // Appends a marker named after the new count, or returns -1 (and changes
    // nothing) when a marker already sits at the position.
    int addMarker(std::int64_t position, bool select);
    // Moves the marker to the end of the collection; returns its new index.
    int bringToFront(int index);
    void removeAt(int index);
    void clear();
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
    // Brings the position counts up to date with edits made through at().
    void syncIndex() const;
    void tally(std::int64_t position) const { ++m_counts[position]; }
    void untally(std::int64_t position) const;

    std::vector<MarkerRecord> m_markers;
    // How many markers sit at each position, and the position each marker had
    // when it was counted (in the markers' order). Markers handed out by at()
    // since the last lookup are compared again at the next one; so is the last
    // one handed out, at every lookup, in case its reference is still written.
    mutable QHash<std::int64_t, int> m_counts;
    mutable std::vector<std::int64_t> m_counted;
    mutable std::vector<int> m_handedOut;
    mutable int m_lastHandedOut = -1;
    mutable bool m_countsValid = true; // false: recount all at the next lookup
};

} // namespace loopdeck
