#include "files/FileList.h"
#include "files/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// A file of n bytes in dir.
QString makeFile(const QTemporaryDir &dir, const QString &name, qint64 n)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(n, 'x'));
    return path;
}

QStringList shownNames(const FileList &list)
{
    QStringList names;
    for (int r = 0; r < list.rowCount(); ++r)
        names.append(list.row(r).facts.fileName);
    return names;
}

std::vector<bool> marks(const FileList &list)
{
    std::vector<bool> out;
    for (int r = 0; r < list.rowCount(); ++r)
        out.push_back(list.isMarked(r));
    return out;
}

} // namespace

TEST(FileListTexts, SizeTexts)
{
    QLocale::setDefault(QLocale::c());
    const struct
    {
        std::int64_t bytes;
        const char16_t *text;
    } cases[] = {
        // One unit rule (binary units, named so) and one decimal; no empty number.
        {0, u"0 bytes"},                  {1, u"1 byte"},             {1023, u"1023 bytes"},
        {1024, u"1.0 KiB"},               {1536, u"1.5 KiB"},         {1049, u"1.0 KiB"},
        {1048575, u"1.0 MiB"},            {1048576, u"1.0 MiB"},      {3670016, u"3.5 MiB"},
        {1100000, u"1.0 MiB"},            {1073741824, u"1.0 GiB"},   {-1, u"0 bytes"},
        // Files past the 32-bit sizes show what they really hold.
        {4294967297LL, u"4.0 GiB"},       {5LL * 1073741824 + 536870912, u"5.5 GiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFileSize(c.bytes), QString::fromUtf16(c.text)) << c.bytes;
}

TEST(FileListTexts, LengthTexts)
{
    const struct
    {
        double seconds;
        const char16_t *text;
    } cases[] = {
        // The clock form for every length; short ones keep their milliseconds.
        {0, u"0:00.000"},      {4.25, u"0:04.250"},   {8.979, u"0:08.979"},  {10.0, u"0:10"},
        {10.5, u"0:10"},       {185, u"3:05"},        {3599.4, u"59:59"},
        {3723, u"1:02:03"},    {2 * 86400 + 3 * 3600 + 4 * 60 + 5, u"2Day:3:04:05"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lengthText(c.seconds), QString::fromUtf16(c.text)) << c.seconds;
}

TEST(FileListTexts, DateTextHasNoLeadingZerosInTheDay)
{
    EXPECT_EQ(dateText(QDateTime(QDate(2024, 3, 7), QTime(9, 5))), u"3/7/2024  09:05"_s);
    EXPECT_EQ(dateText(QDateTime()), QString());
}

// The column width takes a date's text length without making the text; it must
// agree with the text in any time zone, across the days where the count of
// digits of the local day or month can change.
TEST(FileListTexts, DateTextSizeMatchesTheTextInEveryZone)
{
    const QByteArray savedZone = qgetenv("TZ");
    for (const char *zone : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago", "Asia/Kathmandu", "America/St_Johns"}) {
        qputenv("TZ", zone);
        tzset();
        // Every 7 hours from late December to early November crosses every day
        // of the month at several hours.
        const QDateTime first(QDate(2023, 12, 25), QTime(0, 0), Qt::UTC);
        for (QDateTime t = first; t < first.addDays(320); t = t.addSecs(7 * 3600))
            ASSERT_EQ(dateTextSize(t), dateText(t).size()) << zone << " " << t.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(dateTextSize(QDateTime()), 0);
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

TEST(FileListTexts, FilterCases)
{
    const struct
    {
        const char16_t *name;
        const char16_t *filter;
        bool passes;
    } cases[] = {
        {u"Rock.mp3", u"love, rock", false}, // the token is " rock"
        {u"Hard rock.mp3", u"love, rock", true},
        {u"Love me.mp3", u"love, rock", true},
        {u"anything.mp3", u",", false},
        {u"song.mp3", u"MP3", true},
        {u"SONG.MP3", u"mp3", true},
        {u"song.mp3", u"", true},
        {u"song.mp3", u"love,,SONG", true},
        {u"Ärger.mp3", u"ärger", false}, // only A to Z ignore case
        {u"Ärger.mp3", u"Ärger", true},
        {u"tune.flac", u"mp3,wav", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchesFilter(QString::fromUtf16(c.name), QString::fromUtf16(c.filter)), c.passes)
            << QString::fromUtf16(c.name).toStdString() << " / " << QString::fromUtf16(c.filter).toStdString();
}

TEST(FileListTexts, EmptySourceCountsNothing)
{
    FileList list;
    list.fill({});
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.countText(), u"(Files:0  Total length: 0:00)"_s);
}

// Header clicks: the same column alternates, another column starts ascending,
// the first click on "File name" after start reverses the source order, and a
// fill goes back to the source order but keeps the click state.
TEST(FileListSort, HeaderClicks)
{
    QTemporaryDir dir;
    const QStringList paths{makeFile(dir, u"b.wav"_s, 300), makeFile(dir, u"c.mp3"_s, 100),
                            makeFile(dir, u"a.flac"_s, 200)};
    FileList list;
    list.fill(paths);
    EXPECT_EQ(shownNames(list), (QStringList{u"b.wav"_s, u"c.mp3"_s, u"a.flac"_s}));

    const struct
    {
        int column;
        QStringList order;
    } clicks[] = {
        {0, {u"a.flac"_s, u"c.mp3"_s, u"b.wav"_s}}, // index DESC at once
        {0, {u"b.wav"_s, u"c.mp3"_s, u"a.flac"_s}},
        {1, {u"c.mp3"_s, u"a.flac"_s, u"b.wav"_s}}, // Size ASC
        {1, {u"b.wav"_s, u"a.flac"_s, u"c.mp3"_s}}, // Size DESC
        {1, {u"c.mp3"_s, u"a.flac"_s, u"b.wav"_s}},
        {2, {u"a.flac"_s, u"c.mp3"_s, u"b.wav"_s}}, // Type ASC
    };
    for (const auto &click : clicks) {
        ASSERT_TRUE(list.headerClicked(click.column));
        EXPECT_EQ(shownNames(list), click.order) << "column " << click.column;
    }

    list.setScanning(true);
    EXPECT_FALSE(list.headerClicked(1));
    EXPECT_EQ(shownNames(list), clicks[5].order);
    list.setScanning(false);

    list.fill(paths);
    EXPECT_EQ(shownNames(list), (QStringList{u"b.wav"_s, u"c.mp3"_s, u"a.flac"_s}));
    ASSERT_TRUE(list.headerClicked(2)); // still the sort column: now descending
    EXPECT_EQ(shownNames(list), (QStringList{u"b.wav"_s, u"c.mp3"_s, u"a.flac"_s}));
}

TEST(FileListSort, LengthsArriveForTheirOwnFillOnly)
{
    QTemporaryDir dir;
    const QStringList paths{makeFile(dir, u"one.wav"_s, 10), makeFile(dir, u"two.wav"_s, 10),
                            makeFile(dir, u"three.mp3"_s, 10)};
    FileList list;
    const std::uint64_t old = list.fill(paths);
    const std::uint64_t now = list.fill(paths);
    EXPECT_EQ(list.setLength(old, 1, 99.0), -1);
    EXPECT_EQ(list.row(0).seconds, 0.0);

    list.setFilter(u"wav"_s);
    EXPECT_EQ(list.setLength(now, 2, 125.0), 1);
    EXPECT_EQ(list.setLength(now, 3, 60.0), -1) << "filtered out: stored, not shown";
    EXPECT_EQ(list.setLength(now, 4, 1.0), -1);
    EXPECT_EQ(list.countText(), u"(Files:2  Total length: 2:05)"_s);
    list.setFilter(QString());
    EXPECT_EQ(list.countText(), u"(Files:3  Total length: 3:05)"_s);
    ASSERT_TRUE(list.headerClicked(3));
    ASSERT_TRUE(list.headerClicked(3));
    EXPECT_EQ(shownNames(list), (QStringList{u"two.wav"_s, u"three.mp3"_s, u"one.wav"_s}));
}

TEST(FileListMarks, CtrlAndShiftClicks)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths.append(makeFile(dir, u"f%1.wav"_s.arg(i), 10));
    FileList list;
    list.fill(paths);

    // Shift without an anchor marks from the first row.
    list.shiftClick(2);
    EXPECT_EQ(marks(list), (std::vector<bool>{true, true, true, false, false, false}));

    // A plain choice, two Ctrl rows, then Shift: both Ctrl rows and the range
    // from the plainly chosen row.
    list.selectRow(1);
    list.ctrlClick(4);
    list.ctrlClick(5);
    list.ctrlClick(5);
    list.ctrlClick(0);
    EXPECT_EQ(marks(list), (std::vector<bool>{true, true, false, false, true, false}));
    list.shiftClick(3);
    EXPECT_EQ(marks(list), (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(list.markedPaths(), paths.mid(0, 5));

    list.invertMarks();
    EXPECT_EQ(marks(list), (std::vector<bool>{false, false, false, false, false, true}));
    list.markAll();
    EXPECT_EQ(list.markedPaths(), paths);
    list.clearMarks();
    EXPECT_TRUE(list.markedPaths().isEmpty());

    list.selectRow(2);
    list.setFilter(u"f"_s); // every rebuild clears the marks and anchors
    EXPECT_TRUE(list.markedPaths().isEmpty());
    EXPECT_EQ(list.anchorRow(), -1);
}

TEST(FileListShuffle, ShufflesTheShownRowsUntilTheNextRebuild)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths.append(makeFile(dir, u"song%1.mp3"_s.arg(i, 2, 10, QChar(u'0')), 10));
    FileList list;
    list.fill(paths);
    list.selectRow(3);
    std::mt19937 random(7);
    list.shuffle(random);
    QStringList shuffled = shownNames(list);
    EXPECT_NE(shuffled, shownNames([&] { FileList l; l.fill(paths); return l; }()));
    EXPECT_TRUE(list.markedPaths().isEmpty());
    std::sort(shuffled.begin(), shuffled.end());
    QStringList sortedNames;
    for (const QString &p : paths)
        sortedNames.append(QFileInfo(p).fileName());
    EXPECT_EQ(shuffled, sortedNames) << "every row once";

    list.setFilter(u"song"_s);
    EXPECT_EQ(shownNames(list), sortedNames) << "the table kept its order";
}

} // namespace loopdeck
