#pragma once

#include "practice/PracticeHistory.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace loopdeck {

// The practice history as CSV (RFC 4180: commas, fields with a comma, quote or
// line end quoted, CR LF line ends, UTF-8), one row per sitting under a header
// row, for spreadsheets and other tools. Positions come as bytes (exact),
// frames and seconds; speeds in percent; times in ISO 8601 UTC.
namespace practicecsv {

QByteArray write(const std::vector<PracticeSession> &sessions);

// Reads what write() wrote (columns found by their header names, so added or
// reordered columns do no harm). Rows that are not sittings are counted in
// `skipped`; nothing at all when the header lacks a needed column.
std::optional<std::vector<PracticeSession>> read(const QByteArray &csv, int *skipped = nullptr);

} // namespace practicecsv

} // namespace loopdeck
