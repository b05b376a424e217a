#include "waveform/PeakCache.h"

#include "common/FileKey.h"
#include "common/RecordTable.h"

#include <QFileInfo>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace loopdeck::peakcache {

namespace {

const QString kByteLength = u"bytelength"_s;
const QString kLeft = u"decodedl"_s;
const QString kRight = u"decodedr"_s;

QByteArray toBlob(const std::vector<std::int16_t> &values)
{
    QByteArray blob(qsizetype(values.size() * 2), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(blob.data());
    for (std::size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<qint16>(values[i], out + 2 * i);
    return blob;
}

std::vector<std::int16_t> fromBlob(const QByteArray &blob)
{
    std::vector<std::int16_t> values(std::size_t(blob.size() / 2));
    const auto *in = reinterpret_cast<const uchar *>(blob.constData());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = qFromLittleEndian<qint16>(in + 2 * i);
    return values;
}

} // namespace

QString pathFor(const QString &cacheFolder, const QString &audioPath, std::int64_t streamLength)
{
    return cacheFolder + QString::number(fileKey(audioPath, std::uint64_t(streamLength)));
}

std::optional<PeakArrays> load(const QString &cachePath, std::int64_t streamLength, int bytesPerFrame)
{
    if (streamLength <= 0 || bytesPerFrame <= 0)
        return std::nullopt;
    const std::int64_t maxEntries = streamLength / bytesPerFrame;
    // Two arrays of 2 bytes per entry plus the container's field list and headers.
    const qint64 maxFileBytes = maxEntries * 4 + 4096;
    const QFileInfo info(cachePath);
    if (!info.isFile() || info.size() > maxFileBytes)
        return std::nullopt;

    RecordTable table;
    if (table.load(cachePath) != RecordTable::LoadResult::Loaded || table.recordCount() < 1)
        return std::nullopt;
    const int lengthField = table.fieldIndex(kByteLength);
    const int leftField = table.fieldIndex(kLeft);
    const int rightField = table.fieldIndex(kRight);
    if (lengthField < 0 || leftField < 0 || rightField < 0)
        return std::nullopt;
    if (table.fields()[lengthField].type != RecordTable::FieldType::Integer
        || table.fields()[leftField].type != RecordTable::FieldType::Blob
        || table.fields()[rightField].type != RecordTable::FieldType::Blob)
        return std::nullopt;
    if (table.intValue(0, kByteLength) != streamLength)
        return std::nullopt;
    const QByteArray left = table.blobValue(0, kLeft);
    const QByteArray right = table.blobValue(0, kRight);
    if (left.isEmpty() || left.size() != right.size() || left.size() % 2 != 0 || left.size() / 2 > maxEntries)
        return std::nullopt;
    return PeakArrays{fromBlob(left), fromBlob(right)};
}

bool save(const QString &cachePath, std::int64_t streamLength, const PeakArrays &peaks)
{
    if (peaks.empty() || peaks.left.size() != peaks.right.size() || streamLength <= 0
        || streamLength > std::numeric_limits<qint32>::max())
        return false;
    // The save makes a missing folder itself, private like the rest of the data.
    RecordTable table({{kByteLength, RecordTable::FieldType::Integer},
                       {kLeft, RecordTable::FieldType::Blob},
                       {kRight, RecordTable::FieldType::Blob}});
    const int record = table.appendRecord();
    table.setValue(record, kByteLength, qint32(streamLength));
    table.setValue(record, kLeft, toBlob(peaks.left));
    table.setValue(record, kRight, toBlob(peaks.right));
    return table.save(cachePath);
}

} // namespace loopdeck::peakcache
