/*
 * Checks that a RecordTable survives the trip to disk and back, reads as empty where nothing was
 * set, sorts by a textual order and refuses damaged input. One sample table, with a filled record
 * and a blank one, feeds the round trip, the empty reads and, through toBytes, the damaged
 * variants. Tests that touch the disk each use their own temporary folder, so no test depends on
 * another. The last one kills saves midway and loads whatever is left at the path.
 */
#include "common/RecordTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "KilledSave.h"

#include <random>

using namespace loopdeck;
using namespace Qt::StringLiterals;
using FT = RecordTable::FieldType;

namespace {

RecordTable sampleTable()
{
    RecordTable t({{u"pos"_s, FT::Integer}, {u"name"_s, FT::Text}, {u"active"_s, FT::Boolean},
                   {u"gain"_s, FT::Double}, {u"date"_s, FT::DateTime}, {u"data"_s, FT::Blob}});
    const int r = t.appendRecord();
    t.setValue(r, u"pos"_s, -123456);
    t.setValue(r, u"name"_s, u"Strophe \u00E9\u66F2"_s);
    t.setValue(r, u"active"_s, true);
    t.setValue(r, u"gain"_s, -3.25);
    t.setValue(r, u"date"_s, QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30, 400), Qt::UTC));
    // The explicit length keeps the leading zero byte, which would otherwise end the literal and
    // leave an empty blob.
    t.setValue(r, u"data"_s, QByteArray("\x00\x01\xFF", 3));
    t.appendRecord(); // every field left unwritten
    return t;
}

// ASSERT_TRUE needs a void function and returns only from this helper, so a caller carries on
// after a failed open. WriteOnly truncates, so a short case leaves no tail of a longer one, and
// the destructor closes the file before the caller loads it.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(RecordTable, SavesAndLoadsEveryType)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/presets.dat"_s;
    const RecordTable original = sampleTable();
    ASSERT_TRUE(original.save(path));

    RecordTable loaded;
    ASSERT_EQ(loaded.load(path), RecordTable::LoadResult::Loaded);
    EXPECT_EQ(loaded.fields(), original.fields());
    ASSERT_EQ(loaded.recordCount(), 2);
    EXPECT_EQ(loaded.intValue(0, u"POS"_s), -123456) << "field names ignore letter case";
    EXPECT_EQ(loaded.textValue(0, u"name"_s), u"Strophe \u00E9\u66F2"_s);
    EXPECT_TRUE(loaded.boolValue(0, u"active"_s));
    EXPECT_DOUBLE_EQ(loaded.doubleValue(0, u"gain"_s), -3.25);
    EXPECT_EQ(loaded.dateTimeValue(0, u"date"_s), original.dateTimeValue(0, u"date"_s));
    EXPECT_EQ(loaded.blobValue(0, u"data"_s), QByteArray("\x00\x01\xFF", 3));
    // Whole-table equality also covers record 1, whose unwritten fields the checks above do not
    // read.
    EXPECT_EQ(loaded, original);
}

TEST(RecordTable, UnwrittenFieldsReadEmpty)
{
    RecordTable t = sampleTable();
    EXPECT_EQ(t.intValue(1, u"pos"_s), 0);
    EXPECT_FALSE(t.boolValue(1, u"active"_s));
    EXPECT_EQ(t.doubleValue(1, u"gain"_s), 0.0);
    EXPECT_TRUE(t.textValue(1, u"name"_s).isEmpty());
    EXPECT_FALSE(t.dateTimeValue(1, u"date"_s).isValid());
    EXPECT_TRUE(t.blobValue(1, u"data"_s).isEmpty());
    // A field added later reads empty in old records, and unknown names read nothing.
    t.addField(u"extra"_s, FT::Integer);
    EXPECT_EQ(t.intValue(0, u"extra"_s), 0);
    EXPECT_FALSE(t.value(0, u"nosuch"_s).isValid());
    EXPECT_FALSE(t.value(7, u"pos"_s).isValid());
    t.setValue(7, u"pos"_s, 1); // out of range: ignored, no crash
}

TEST(RecordTable, SortsByTextOrder)
{
    RecordTable t({{u"filename"_s, FT::Text}, {u"size"_s, FT::Integer}, {u"index"_s, FT::Integer}});
    // Sizes 1 and 2 and the name b.mp3 each occur twice, so ties arise, and A.mp3 against a.mp3
    // shows how letter case counts.
    const QList<std::tuple<QString, int>> rows = {
        {u"b.mp3"_s, 3}, {u"A.mp3"_s, 1}, {u"c.mp3"_s, 2}, {u"a.mp3"_s, 2}, {u"b.mp3"_s, 1}};
    for (int i = 0; i < rows.size(); ++i) {
        const int r = t.appendRecord();
        t.setValue(r, u"filename"_s, std::get<0>(rows[i]));
        t.setValue(r, u"size"_s, std::get<1>(rows[i]));
        // Remembers the position at which the row was added, so the order after a sort can be read
        // back as a list of these numbers.
        t.setValue(r, u"index"_s, i);
    }
    auto order = [&] {
        QList<int> idx;
        for (int r = 0; r < t.recordCount(); ++r)
            idx.append(t.intValue(r, u"index"_s));
        return idx;
    };
    struct Case { const char16_t *order; QList<int> expected; };
    // Each sort starts from the order the previous case left. With "size ASC" the sizes 3,1,2,2,1
    // give 1,4 (size 1), 2,3 (size 2), then 0; ties keep their relative order, also under DESC. In
    // the third case A.mp3 (size 1) precedes a.mp3 (size 2) despite "size DESC", so names
    // differing only in case are not ties. An unknown field is skipped as long as a known one
    // remains.
    const Case cases[] = {
        {u"size ASC", {1, 4, 2, 3, 0}},
        {u"size DESC", {0, 2, 3, 1, 4}},
        {u"filename ASC, size DESC", {1, 3, 0, 4, 2}},
        {u"  FILENAME desc ,size", {2, 4, 0, 3, 1}},
        {u"index", {0, 1, 2, 3, 4}},
        {u"nosuch ASC, index DESC", {4, 3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(t.sort(QString::fromUtf16(c.order)));
        EXPECT_EQ(order(), c.expected) << QString::fromUtf16(c.order).toStdString();
    }
    EXPECT_FALSE(t.sort(u"nosuch ASC"_s));
}

TEST(RecordTable, DamagedFilesLoadAsNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/settings.dat"_s;
    EXPECT_EQ(RecordTable().load(path), RecordTable::LoadResult::Missing);

    const QByteArray good = sampleTable().toBytes();
    QByteArray wrongVersion = good;
    // The name is 19 characters long, so this offset lands on the byte right after it, the 0x01
    // seen in hugeClaim below.
    wrongVersion[good.indexOf("LoopdeckRecordTable") + 19] = 0x02;
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x5A);
    // array(4) "LoopdeckRecordTable" 1 [] and a record array claiming 2^31 entries.
    const QByteArray hugeClaim = QByteArray("\x84\x73LoopdeckRecordTable\x01\x80", 23)
                                 + QByteArray("\x9A\x80\x00\x00\x00", 5);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    QByteArray noise(4096, '\0');
    for (char &c : noise)
        c = char(rng());

    struct Case { const char *what; QByteArray bytes; };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated by one byte", good.left(good.size() - 1)},
        {"truncated to half", good.left(good.size() / 2)},
        {"trailing garbage", good + "x"},
        {"random bytes", noise},
        {"foreign text", QByteArray("[settings]\nvolume=3\n")},
        {"other version", wrongVersion},
        {"2^31 records claimed", hugeClaim},
    };
    for (const Case &c : cases) {
        writeRaw(path, c.bytes);
        // Starts from a filled table, because an empty one could not show whether a failed load
        // had cleared it.
        RecordTable t = sampleTable();
        EXPECT_EQ(t.load(path), RecordTable::LoadResult::Corrupt) << c.what;
        EXPECT_EQ(t, sampleTable()) << c.what << ": a failed load leaves the table as it was";
    }
    // A flipped byte may still decode as a valid table; it must never crash.
    writeRaw(path, flipped);
    RecordTable().load(path);
    // Every truncation point of a valid file is rejected.
    for (qsizetype n = 0; n < good.size(); ++n) {
        RecordTable t;
        ASSERT_EQ(RecordTable::fromBytes(good.left(n), t), RecordTable::LoadResult::Corrupt) << n;
    }
}

TEST(RecordTable, KilledSaveLeavesOldOrNewFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/cache.dat"_s;
    // The seed marks every field: n runs from 100000 to 103999 for seed 1 and from 200000 to
    // 203999 for seed 2, and text and blob differ too. A file mixing both saves would therefore
    // equal neither table.
    auto bigTable = [](int seed) {
        RecordTable t({{u"n"_s, FT::Integer}, {u"s"_s, FT::Text}, {u"b"_s, FT::Blob}});
        for (int i = 0; i < 4000; ++i) {
            const int r = t.appendRecord();
            t.setValue(r, u"n"_s, seed * 100000 + i);
            t.setValue(r, u"s"_s, QString(64, QChar(u'a' + seed)));
            t.setValue(r, u"b"_s, QByteArray(256, char(seed)));
        }
        return t;
    };
    const RecordTable a = bigTable(1);
    const RecordTable b = bigTable(2);
    // Puts a complete file in place first, so even a kill during the very first save must leave
    // something that loads.
    ASSERT_TRUE(a.save(path));

    // A big table takes long enough to write that most kills land inside a save.
    test::killDuringSaves(
        8, 11, 32000, [&](int i) { (i % 2 ? a : b).save(path); },
        [&](int round) {
            RecordTable loaded;
            ASSERT_EQ(loaded.load(path), RecordTable::LoadResult::Loaded) << "round " << round;
            EXPECT_TRUE(loaded == a || loaded == b) << "round " << round;
        });
}
