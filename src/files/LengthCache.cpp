#include "files/LengthCache.h"
#include "common/PathCodec.h"

#include "audio/engine/SourceFactory.h"
#include "files/FileFacts.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Far above the cache of any real folder (about 200 bytes a file).
constexpr qint64 kMaxCacheBytes = qint64(256) << 20;

} // namespace

QList<RecordTable::Field> lengthCacheFields()
{
    using T = RecordTable::FieldType;
    return {
        {u"index"_s, T::Integer},  {u"filename"_s, T::Text}, {u"fullname"_s, T::Text},
        {u"size"_s, T::Integer},   {u"type"_s, T::Text},     {u"length"_s, T::Double},
        {u"date"_s, T::DateTime},  {u"size64"_s, T::Double}, {u"frames"_s, T::Double},
        {u"rate"_s, T::Integer},
    };
}

LengthCache::LengthCache(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCacheBytes)
        return;
    const QByteArray bytes = file.readAll();
    RecordTable table;
    // A cache of another layout (another version) or a damaged one is no cache:
    // every file is measured and the scan's end rewrites it.
    if (RecordTable::fromBytes(bytes, table) != RecordTable::LoadResult::Loaded || table.fields() != lengthCacheFields())
        return;
    m_bytes = bytes;
    for (int r = 0; r < table.recordCount(); ++r) {
        const QString fullName = table.textValue(r, u"fullname"_s);
        if (m_entries.contains(fullName))
            continue;
        Entry e;
        e.size = qint64(table.doubleValue(r, u"size64"_s));
        e.length.frames = std::int64_t(table.doubleValue(r, u"frames"_s));
        e.length.sampleRate = table.intValue(r, u"rate"_s);
        m_entries.insert(fullName, e);
    }
}

std::optional<MeasuredLength> LengthCache::find(const QString &fullName, qint64 size) const
{
    const auto it = m_entries.constFind(fullName);
    // A cached 0 is no result: that file is measured again.
    if (it == m_entries.cend() || it->size != size || size < 0 || it->length.frames <= 0 || it->length.sampleRate <= 0)
        return std::nullopt;
    return it->length;
}

void appendLengthRecord(RecordTable &table, int index, const FileFacts &facts, MeasuredLength length)
{
    const int r = table.appendRecord();
    table.setValue(r, u"index"_s, index);
    table.setValue(r, u"filename"_s, facts.fileName);
    table.setValue(r, u"fullname"_s, facts.fullName);
    // The record keeps the low 32 bits of the size in "size", like every list
    // record, and the whole size beside it for the cache check.
    table.setValue(r, u"size"_s, qint32(quint32(quint64(facts.size) & 0xFFFFFFFFu)));
    table.setValue(r, u"type"_s, facts.type);
    table.setValue(r, u"length"_s, length.seconds() / kSecondsPerDay);
    table.setValue(r, u"date"_s, facts.created);
    table.setValue(r, u"size64"_s, double(facts.size));
    table.setValue(r, u"frames"_s, double(length.frames));
    table.setValue(r, u"rate"_s, length.sampleRate);
}

MeasuredLength measureFileLength(const QString &path, const std::atomic<bool> *cancel)
{
    const audio::SourceLength measured = audio::measureLength(encodePath(path).toStdString(), cancel);
    return {measured.frames, measured.sampleRate};
}

} // namespace loopdeck
