#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace loopdeck {

// The two peak arrays of a file: one signed 16-bit value per block of framesPerPeak
// sample frames, left and right always of equal length.
struct PeakArrays
{
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;

    std::size_t size() const { return left.size(); }
    bool empty() const { return left.empty(); }
};

// The per-file peak cache record: a RecordTable with one record of "bytelength"
// (the decoded length in bytes when it was written), "decodedl" and "decodedr" (the
// arrays, 2 bytes per entry, little-endian). The file lives in the cache folder and
// is named by the decimal fileKey of the audio file.
namespace peakcache {

// cacheFolder + decimal fileKey(path, streamLength).
QString pathFor(const QString &cacheFolder, const QString &audioPath, std::int64_t streamLength);

// Reads a record written for a file of streamLength bytes and bytesPerFrame bytes
// per frame. Anything that does not hold together is treated as no cache at all:
// a missing, unreadable or corrupt file, a byte length other than streamLength,
// arrays of unequal or odd byte size, no entries, or more entries than the file has
// frames (a peak never covers less than one frame). The file's size is checked
// before it is read, so a forged file cannot make us allocate more than a real
// cache of this length would need.
std::optional<PeakArrays> load(const QString &cachePath, std::int64_t streamLength, int bytesPerFrame);

// Writes the record atomically, creating the cache folder when it is missing.
// Empty arrays are never written (false).
bool save(const QString &cachePath, std::int64_t streamLength, const PeakArrays &peaks);

} // namespace peakcache
} // namespace loopdeck
