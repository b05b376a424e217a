#pragma once

#include <QString>
#include <cstdint>

namespace loopdeck {

// One marker of the open file, as the collection, the store and the history keep
// it. The view draws its name tag from these fields; the tag's place on screen is
// the view's business, not the marker's.
struct MarkerRecord
{
    bool selected = false;
    // Shown in the tag. A new marker is named after the marker count right after it
    // was added ("1", "2", …), so names can repeat once a marker was deleted.
    QString markerName;
    // Byte offset into the decoded 16-bit audio: 0 … streamLength − 1.
    std::int64_t position = 0;
    bool isLoopStart = false; // position is the loop start
    bool isLoopEnd = false;   // position is the loop end

    friend bool operator==(const MarkerRecord &, const MarkerRecord &) = default;
};

} // namespace loopdeck
