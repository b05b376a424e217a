#pragma once

#include <QString>
#include <cstdint>

// Keys that name the per-file stores (peak cache, markers) and the length caches.
// The sum is deliberately simple and stable: stored files written by earlier
// versions are found again by the same key.

namespace loopdeck {

// Sum over the bytes b_j of the text's UTF-8 form, with ASCII letters lower-cased:
// b_j << 8*(j mod 4), accumulated as unsigned 64-bit.
std::uint64_t pathHash(const QString &text);

// The file-name part of a path: the text after the last path separator.
QString fileNameOf(const QString &path);

// pathHash of the file name (not its folder) plus the decoded length in bytes, so a
// file keeps its markers and its waveform cache when it moves to another folder.
std::uint64_t fileKey(const QString &path, std::uint64_t streamLength);

} // namespace loopdeck
