#pragma once

// What the readers and writers of each marker file format share; private to
// the interchange (markers/MarkerInterchange.h is its face).

#include "markers/MarkerInterchange.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace loopdeck::interchange::detail {

// One marker as a file gave it, before the shape's end and duplicates are
// applied.
struct Entry
{
    int line = 0;
    QString name;
    bool hasName = false;
    // A name from a range label's end is only used when nothing else names the
    // position.
    bool weakName = false;
    // From a range label: its ends meeting other labels are no duplicates.
    bool fromRange = false;
    std::int64_t frame = 0;
    bool loopStart = false, loopEnd = false;
};

struct Parsed
{
    std::optional<QString> error;
    std::vector<Entry> entries;
    PracticeExtras extras;
};

// The markers in time order, one per frame, the name of the first one at each
// frame.
struct Point
{
    std::int64_t frame;
    QString name;
    bool loopStart, loopEnd;
};

// "FILE:LINE: reason", nothing imported.
Parsed refuse(const QString &fileName, int line, const QString &reason);

// The JSON practice file (MarkerInterchangeJson.cpp).
QByteArray writeJson(const std::vector<Point> &points, const AudioShape &shape, const QString &audioFileName,
                     const PracticeExtras &extras);
Parsed readJson(const QByteArray &bytes, const AudioShape &shape, const QString &fileName);

} // namespace loopdeck::interchange::detail
