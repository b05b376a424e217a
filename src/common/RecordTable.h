#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// An in-memory table with named, typed fields, kept in a file. The settings, the
// presets, the waveform caches and the length caches are RecordTables.
//
// File container: CBOR, a top-level array [magic "LoopdeckRecordTable", version,
// fields: [[name, type]...], records: [[value...]...]]. A file that is missing, empty,
// truncated, corrupt or of another kind does not load: the caller then behaves as if
// there were no file. Loading never trusts a count in the file beyond what the file's
// size can hold.
//
// Not thread-safe: one thread owns a table at a time.

namespace loopdeck {

class RecordTable
{
public:
    enum class FieldType : int { Integer = 1, Boolean = 2, Double = 3, Text = 4, DateTime = 5, Blob = 6 };

    struct Field
    {
        QString name;
        FieldType type;
        bool operator==(const Field &) const = default;
    };

    enum class LoadResult { Loaded, Missing, Corrupt };

    RecordTable() = default;
    explicit RecordTable(QList<Field> fields);

    // Adds a field; records already present read it as its empty value.
    // Returns the field's index; a name already present (any letter case) is kept.
    int addField(const QString &name, FieldType type);
    const QList<Field> &fields() const { return m_fields; }
    // Index of a field by name, letter case ignored; -1 when there is none.
    int fieldIndex(const QString &name) const;

    int recordCount() const { return int(m_records.size()); }
    // Appends a record whose fields all hold their empty value; returns its index.
    int appendRecord();
    void removeRecord(int record);
    void clearRecords() { m_records.clear(); }

    // Values are stored converted to the field's type: 32-bit integer, bool, double,
    // QString, QDateTime (UTC), QByteArray. Unknown fields and records are ignored
    // on write and read as an invalid QVariant.
    void setValue(int record, const QString &field, const QVariant &value);
    QVariant value(int record, const QString &field) const;

    // Typed reads: a field never written reads as 0, false, empty text.
    qint32 intValue(int record, const QString &field) const;
    bool boolValue(int record, const QString &field) const;
    double doubleValue(int record, const QString &field) const;
    QString textValue(int record, const QString &field) const;
    QDateTime dateTimeValue(int record, const QString &field) const;
    QByteArray blobValue(int record, const QString &field) const;

    // Sorts the records (stably) by an order such as "pos ASC" or
    // "filename DESC, size ASC"; a key without a direction is ascending. Text compares
    // without letter case first. Unknown field names are ignored. Returns false when
    // the order names no known field.
    bool sort(const QString &order);

    QByteArray toBytes() const;
    static LoadResult fromBytes(const QByteArray &data, RecordTable &out);

    // Saves atomically: on failure the previous file is unchanged.
    bool save(const QString &path, QString *errorText = nullptr) const;
    // Replaces this table with the file's content when it loads; unchanged otherwise.
    LoadResult load(const QString &path);

    bool operator==(const RecordTable &) const = default;

private:
    static QVariant emptyValue(FieldType type);
    static QVariant convert(FieldType type, const QVariant &value);

    QList<Field> m_fields;
    QList<QList<QVariant>> m_records;
};

} // namespace loopdeck
