#pragma once

#include "markers/MarkerCollection.h"
#include "markers/MarkerRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

// The text form of markers, shared by the undo history and the per-file store:
// one line per marker, "position␁name␁selected␁isLoopStart␁isLoopEnd" (␁ is the
// byte 0x01, the flags "True" or "False", the name UTF-8), lines ended by CR LF.
// Stored files of earlier versions use exactly this form, so it must not change.

namespace loopdeck {

// The separator byte between the five fields.
inline constexpr char kSnapshotSeparator = '\x01';

// A name as it can be written into a line: the separator byte and line breaks
// would split the line on reading, so they become blanks.
QString storableMarkerName(const QString &name);

QByteArray snapshotLine(const MarkerRecord &marker);
// Nothing for a line that does not split into exactly five fields or whose
// position is not a decimal number from 0 to 2^31 − 1. A flag is true when its
// text is "True" in any ASCII letter case.
std::optional<MarkerRecord> parseSnapshotLine(QByteArrayView line);

// All markers in collection order, each line ended by CR LF.
QByteArray snapshotOf(const MarkerCollection &markers);
// The lines of a snapshot or store file (CR LF, LF or CR ends), parsed; empty lines
// are ignored, malformed ones skipped and counted in *malformed when given.
std::vector<MarkerRecord> parseSnapshot(QByteArrayView text, int *malformed = nullptr);

} // namespace loopdeck
