#pragma once

#include "common/RecordTable.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

namespace loopdeck {

struct FileFacts;

// A measured playing length: exact frames at the source's own sample rate.
// frames 0 means "no length" (not measured, or the file did not open).
struct MeasuredLength
{
    std::int64_t frames = 0;
    int sampleRate = 0;

    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
    bool operator==(const MeasuredLength &) const = default;
};

// The exact length of the stream the player opens for the file (0 frames when it
// does not open, or when `cancel` became true while it was measured). Any thread.
MeasuredLength measureFileLength(const QString &path, const std::atomic<bool> *cancel = nullptr);

// The fields of a length cache file: the file list's record (index, filename,
// fullname, size as its low 32 bits, type, length in days, date) and, for an exact
// and safe cache check, the whole size and the length in frames at its rate.
QList<RecordTable::Field> lengthCacheFields();

// Appends the record of one measured file to a table of lengthCacheFields().
void appendLengthRecord(RecordTable &table, int index, const FileFacts &facts, MeasuredLength length);

// The lengths a cache file holds, found by the file's full name (letter case
// counts) and its whole size. A missing, damaged or differently laid out file
// gives an empty cache.
class LengthCache
{
public:
    LengthCache() = default;
    explicit LengthCache(const QString &path);

    // The cached length when the name is there with this size; a cached 0 is
    // no result.
    std::optional<MeasuredLength> find(const QString &fullName, qint64 size) const;
    int size() const { return int(m_entries.size()); }
    // The file's content when it loaded; empty otherwise.
    const QByteArray &fileBytes() const { return m_bytes; }

private:
    struct Entry
    {
        qint64 size = -1;
        MeasuredLength length;
    };
    QHash<QString, Entry> m_entries;
    QByteArray m_bytes;
};

} // namespace loopdeck
