/*
 * Keeps typed rows in memory and converts them to and from one CBOR array holding a magic text, a
 * version, the field list and the records. Each record is a list whose positions match m_fields,
 * so adding a field also widens the records already there. Values are converted to the field's
 * type when set, which lets sorting and writing pick their branch from the field alone. Reading
 * checks the input item by item into a separate table and replaces the target only at the end, so
 * a refused file leaves it as it was. Writer and reader must change together.
 */
#include "common/RecordTable.h"

#include "common/TextFile.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

constexpr auto kMagic = "LoopdeckRecordTable";
// fromBytes accepts this number and no other, so raising it makes files already stored unreadable
// unless the reader learns both.
constexpr qint64 kFormatVersion = 1;
// Far above any table the player writes (a file list of 100 000 files is a few MB);
// a larger file is not one of ours.
constexpr qint64 kMaxFileBytes = 1024LL * 1024 * 1024;

bool isKnownType(qint64 code)
{
    // The codes are stored in files and checked as a range, so FieldType values must keep their
    // numbers, and a new type has to fall inside these bounds or move them.
    return code >= int(RecordTable::FieldType::Integer) && code <= int(RecordTable::FieldType::Blob);
}

// Reads a whole text or byte string item; false on any stream error.
bool readText(QCborStreamReader &reader, QString &out)
{
    if (!reader.isString())
        return false;
    out.clear();
    auto r = reader.readString();
    while (r.status == QCborStreamReader::Ok) {
        out += r.data;
        r = reader.readString();
    }
    return r.status == QCborStreamReader::EndOfString;
}

bool readBytes(QCborStreamReader &reader, QByteArray &out, qsizetype bytesLeft)
{
    if (!reader.isByteArray())
        return false;
    out.clear();
    if (reader.isLengthKnown()) {
        // One copy straight into the result; a length beyond the bytes left in the
        // file is a lie and is refused before anything is allocated.
        const quint64 length = reader.length();
        if (length > quint64(bytesLeft))
            return false;
        out.resize(qsizetype(length));
        const auto r = reader.readStringChunk(out.data(), out.size());
        if (r.status != QCborStreamReader::Ok || r.data != out.size())
            return false;
        // The zero-byte read fetches the end marker and moves the reader on to the next item;
        // without it the next value would be looked for inside this string.
        return reader.readStringChunk(nullptr, 0).status == QCborStreamReader::EndOfString;
    }
    auto r = reader.readByteArray();
    while (r.status == QCborStreamReader::Ok) {
        out += r.data;
        r = reader.readByteArray();
    }
    return r.status == QCborStreamReader::EndOfString;
}

bool readInteger(QCborStreamReader &reader, qint64 &out)
{
    if (!reader.isInteger())
        return false;
    const QCborStreamReader::Type t = reader.type();
    if (t == QCborStreamReader::UnsignedInteger) {
        const quint64 u = reader.toUnsignedInteger();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(u);
    } else {
        const QCborNegativeInteger n = reader.toNegativeInteger();
        // The reader hands over the magnitude, so -5 arrives as 5 and is negated below. Magnitudes
        // above 2^63 - 1 are refused because they do not fit qint64 before the sign is applied.
        if (quint64(n) > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = -qint64(quint64(n));
    }
    return reader.next();
}

bool readValue(QCborStreamReader &reader, RecordTable::FieldType type, QVariant &out, qsizetype bytesLeft)
{
    using FT = RecordTable::FieldType;
    // Null is accepted for every field type and yields an invalid QVariant, which fromBytes swaps
    // for the type's empty value.
    if (reader.isNull()) {
        out = QVariant();
        return reader.next();
    }
    switch (type) {
    case FT::Integer: {
        qint64 v = 0;
        // Integer fields are 32 bits wide although the stream carries 64: 2147483648 is refused,
        // not wrapped.
        if (!readInteger(reader, v) || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            return false;
        out = QVariant(qint32(v));
        return true;
    }
    case FT::Boolean:
        if (!reader.isBool())
            return false;
        out = QVariant(reader.toBool());
        return reader.next();
    case FT::Double:
        if (reader.isDouble())
            out = QVariant(reader.toDouble());
        else if (reader.isFloat())
            out = QVariant(double(reader.toFloat()));
        else
            return false;
        return reader.next();
    case FT::Text: {
        QString s;
        if (!readText(reader, s))
            return false;
        out = QVariant(s);
        return true;
    }
    case FT::DateTime: {
        qint64 ms = 0;
        if (!readInteger(reader, ms))
            return false;
        out = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        return true;
    }
    case FT::Blob: {
        QByteArray b;
        if (!readBytes(reader, b, bytesLeft))
            return false;
        out = QVariant(b);
        return true;
    }
    }
    return false;
}

int compareValues(RecordTable::FieldType type, const QVariant &a, const QVariant &b)
{
    using FT = RecordTable::FieldType;
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (type) {
    case FT::Integer: return sign(a.toInt(), b.toInt());
    case FT::Boolean: return sign(a.toBool(), b.toBool());
    case FT::Double: return sign(a.toDouble(), b.toDouble());
    case FT::DateTime: return sign(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    case FT::Blob: return sign(a.toByteArray(), b.toByteArray());
    case FT::Text: {
        const QString sa = a.toString();
        const QString sb = b.toString();
        const int c = sa.compare(sb, Qt::CaseInsensitive);
        // Case decides only between texts that are otherwise equal: "abc" against "ABC" compares 0
        // without case, then 1 because 'a' (0x61) follows 'A' (0x41).
        return c != 0 ? (c < 0 ? -1 : 1) : sign(sa, sb);
    }
    }
    return 0;
}

} // namespace

RecordTable::RecordTable(QList<Field> fields)
{
    for (const Field &f : fields)
        addField(f.name, f.type);
}

int RecordTable::addField(const QString &name, FieldType type)
{
    const int existing = fieldIndex(name);
    // A known name keeps its original type even when another type is asked for.
    if (existing >= 0)
        return existing;
    m_fields.append({name, type});
    // Records made earlier get the new column at once; otherwise using the new index on them would
    // run past the end of their list.
    for (auto &record : m_records)
        record.append(emptyValue(type));
    return int(m_fields.size()) - 1;
}

int RecordTable::fieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int RecordTable::appendRecord()
{
    QList<QVariant> record;
    record.reserve(m_fields.size());
    for (const Field &f : m_fields)
        record.append(emptyValue(f.type));
    m_records.append(std::move(record));
    return int(m_records.size()) - 1;
}

// Later records move down by one, so record numbers held past this one go out of date. A number
// out of range is ignored.
void RecordTable::removeRecord(int record)
{
    if (record >= 0 && record < m_records.size())
        m_records.removeAt(record);
}

QVariant RecordTable::emptyValue(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return QVariant(qint32(0));
    case FieldType::Boolean: return QVariant(false);
    case FieldType::Double: return QVariant(0.0);
    case FieldType::Text: return QVariant(QString());
    case FieldType::DateTime: return QVariant(QDateTime());
    case FieldType::Blob: return QVariant(QByteArray());
    }
    return {};
}

QVariant RecordTable::convert(FieldType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return emptyValue(type);
    switch (type) {
    case FieldType::Integer: return QVariant(qint32(value.toLongLong()));
    case FieldType::Boolean: return QVariant(value.toBool());
    case FieldType::Double: return QVariant(value.toDouble());
    case FieldType::Text: return QVariant(value.toString());
    case FieldType::DateTime: return QVariant(value.toDateTime().toUTC());
    case FieldType::Blob: return QVariant(value.toByteArray());
    }
    return {};
}

void RecordTable::setValue(int record, const QString &field, const QVariant &value)
{
    const int f = fieldIndex(field);
    // An unknown field or record is skipped silently; nothing is created here, so addField and
    // appendRecord must come first.
    if (f < 0 || record < 0 || record >= m_records.size())
        return;
    m_records[record][f] = convert(m_fields[f].type, value);
}

QVariant RecordTable::value(int record, const QString &field) const
{
    const int f = fieldIndex(field);
    if (f < 0 || record < 0 || record >= m_records.size())
        return {};
    return m_records[record][f];
}

// The typed getters turn the invalid QVariant of an unknown field or record into 0, false or an
// empty value, the same answer an untouched cell gives.
qint32 RecordTable::intValue(int record, const QString &field) const { return value(record, field).toInt(); }
bool RecordTable::boolValue(int record, const QString &field) const { return value(record, field).toBool(); }
double RecordTable::doubleValue(int record, const QString &field) const { return value(record, field).toDouble(); }
QString RecordTable::textValue(int record, const QString &field) const { return value(record, field).toString(); }
QDateTime RecordTable::dateTimeValue(int record, const QString &field) const { return value(record, field).toDateTime(); }
QByteArray RecordTable::blobValue(int record, const QString &field) const { return value(record, field).toByteArray(); }

// Takes a comma-separated list such as "Artist, Year DESC": first key Artist ascending, second
// Year descending. Unknown names are passed over, and when no key remains the records stay as they
// are and false is returned.
bool RecordTable::sort(const QString &order)
{
    struct Key { int field; bool descending; };
    QList<Key> keys;
    for (const QString &part : order.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const int f = fieldIndex(words[0]);
        if (f < 0)
            continue;
        const bool desc = words.size() > 1 && words[1].compare(u"DESC"_s, Qt::CaseInsensitive) == 0;
        keys.append({f, desc});
    }
    if (keys.isEmpty())
        return false;
    std::stable_sort(m_records.begin(), m_records.end(), [&](const QList<QVariant> &a, const QList<QVariant> &b) {
        for (const Key &k : keys) {
            const int c = compareValues(m_fields[k.field].type, a[k.field], b[k.field]);
            // For Year DESC, 1999 against 2005 gives c = -1, and c > 0 is false, so 2005 goes
            // first. Equal values go on to the next key, and records equal on all keys keep their
            // order.
            if (c != 0)
                return k.descending ? c > 0 : c < 0;
        }
        return false;
    });
    return true;
}

QByteArray RecordTable::toBytes() const
{
    QByteArray data;
    QCborStreamWriter w(&data);
    // The array lengths are declared up front, so exactly four items must follow here; adding one
    // means changing this count and the closing checks in fromBytes.
    w.startArray(4);
    w.append(QLatin1StringView(kMagic));
    w.append(kFormatVersion);
    w.startArray(m_fields.size());
    for (const Field &f : m_fields) {
        w.startArray(2);
        w.append(f.name);
        w.append(qint64(f.type));
        w.endArray();
    }
    w.endArray();
    w.startArray(m_records.size());
    for (const auto &record : m_records) {
        w.startArray(record.size());
        for (qsizetype i = 0; i < record.size(); ++i) {
            const QVariant &v = record[i];
            // The branch follows the field's type, not the QVariant's, and relies on no record
            // being longer than m_fields.
            switch (m_fields[i].type) {
            case FieldType::Integer: w.append(qint64(v.toInt())); break;
            case FieldType::Boolean: w.append(v.toBool()); break;
            case FieldType::Double: w.append(v.toDouble()); break;
            case FieldType::Text: w.append(v.toString()); break;
            case FieldType::DateTime: {
                const QDateTime dt = v.toDateTime();
                // An invalid date has no millisecond count; null brings it back as an invalid date
                // instead of a moment in 1970.
                if (dt.isValid())
                    w.append(dt.toMSecsSinceEpoch());
                else
                    w.appendNull();
                break;
            }
            case FieldType::Blob: w.append(v.toByteArray()); break;
            }
        }
        w.endArray();
    }
    w.endArray();
    w.endArray();
    return data;
}

RecordTable::LoadResult RecordTable::fromBytes(const QByteArray &data, RecordTable &out)
{
    if (data.isEmpty())
        return LoadResult::Corrupt;
    QCborStreamReader reader(data);
    auto corrupt = LoadResult::Corrupt;

    if (!reader.isArray() || !reader.enterContainer())
        return corrupt;
    QString magic;
    if (!readText(reader, magic) || magic != QLatin1StringView(kMagic))
        return corrupt;
    qint64 version = 0;
    if (!readInteger(reader, version) || version != kFormatVersion)
        return corrupt;

    RecordTable table;
    if (!reader.isArray() || !reader.enterContainer())
        return corrupt;
    while (reader.hasNext()) {
        if (!reader.isArray() || !reader.enterContainer())
            return corrupt;
        QString name;
        qint64 type = 0;
        if (!readText(reader, name) || !readInteger(reader, type) || !isKnownType(type) || reader.hasNext())
            return corrupt;
        if (!reader.leaveContainer())
            return corrupt;
        // addField would quietly merge a repeated name, and the values in each record would then
        // no longer line up with the fields.
        if (table.fieldIndex(name) >= 0)
            return corrupt;
        table.m_fields.append({name, FieldType(type)});
    }
    // hasNext is also false after a stream error, so an error has to be ruled out before the list
    // counts as complete.
    if (reader.lastError() != QCborError::NoError || !reader.leaveContainer())
        return corrupt;

    if (!reader.isArray() || !reader.enterContainer())
        return corrupt;
    // Each value takes at least one byte, so no count beyond the bytes left is
    // believed; lists grow as records actually arrive.
    while (reader.hasNext()) {
        if (!reader.isArray() || !reader.enterContainer())
            return corrupt;
        QList<QVariant> record;
        record.reserve(table.m_fields.size());
        // Every record must hold exactly one value per field, in field order: too few ends inside
        // this loop, too many at the check after it.
        for (const Field &f : std::as_const(table.m_fields)) {
            if (!reader.hasNext())
                return corrupt;
            QVariant v;
            if (!readValue(reader, f.type, v, data.size() - qsizetype(reader.currentOffset())))
                return corrupt;
            record.append(v.isValid() ? v : emptyValue(f.type));
        }
        if (reader.hasNext() || !reader.leaveContainer())
            return corrupt;
        table.m_records.append(std::move(record));
    }
    if (reader.lastError() != QCborError::NoError || !reader.leaveContainer())
        return corrupt;
    if (reader.hasNext() || !reader.leaveContainer())
        return corrupt;
    // Bytes after the outer array mean the data is not a single table, so the offset must land
    // exactly on its end.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != data.size())
        return corrupt;

    out = std::move(table);
    return LoadResult::Loaded;
}

bool RecordTable::save(const QString &path, QString *errorText) const
{
    return writeFileAtomically(path, toBytes(), errorText);
}

// Only an absent file is Missing; one that cannot be opened or is too large counts as Corrupt,
// like one that fails to parse. Unless the result is Loaded, this table keeps its former contents.
RecordTable::LoadResult RecordTable::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return LoadResult::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::Corrupt;
    if (file.size() > kMaxFileBytes)
        return LoadResult::Corrupt;
    // Parse straight from the mapped file when it can be mapped: a large table
    // (a long file's peaks) then costs one copy of its values, not three.
    const qint64 size = file.size();
    if (size > 0) {
        if (uchar *mapped = file.map(0, size)) {
            // fromRawData does not copy, so the bytes are gone after unmap; that works because the
            // parsed texts and blobs are copies of their own.
            const LoadResult result = fromBytes(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size), *this);
            file.unmap(mapped);
            return result;
        }
    }
    // Reached for an empty file or one that cannot be mapped. The extra byte exposes a file that
    // grew since its size was taken; an empty file yields no bytes and so Corrupt.
    return fromBytes(file.read(std::min<qint64>(size + 1, kMaxFileBytes)), *this);
}

} // namespace loopdeck
