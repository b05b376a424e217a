#include "files/RecentLists.h"

#include "common/PathCodec.h"

#include "ByteNames.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

class RecentListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        data = dir.filePath(u"data/"_s);
        music = dir.filePath(u"music"_s);
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(music));
    }

    QString song(const QString &name)
    {
        const QString path = music + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QByteArray onDisk(const QString &name) const
    {
        QFile f(data + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(data + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray lines(const QStringList &paths)
    {
        QByteArray out;
        for (const QString &p : paths)
            out += p.toUtf8() + "\r\n";
        return out;
    }

    QTemporaryDir dir;
    QString data;
    QString music;
};

} // namespace

// Names that differ only in letter case are two files; the same file written
// another way (relative parts, doubled separators) is one.
TEST_F(RecentListsTest, DuplicatesAreTheSameCleanPathWithItsCase)
{
    const QString upper = song(u"Song.mp3"_s);
    const QString lower = song(u"song.mp3"_s);
    RecentLists recent(data);
    recent.fileOpened(upper);
    recent.fileOpened(lower);
    recent.fileOpened(music + u"/sub/..//Song.mp3"_s);
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({upper, lower}));
    EXPECT_EQ(recent.folders(), (QStringList{music + u'/', music + u'/', music + u'/'})) << "saved later";
    ASSERT_TRUE(recent.saveFolders());
    EXPECT_EQ(onDisk(u"recentdirs.txt"_s), lines({music + u'/'}));
}

// Each operation, on disk: exact removal of marked entries (a path that merely
// contains a marked one stays), the lower copy of one entry, clearing.
TEST_F(RecentListsTest, TrimmingOperationsOnDisk)
{
    const QString a = song(u"a.mp3"_s);
    const QString aWav = song(u"a.mp3.wav"_s);
    const QString b = song(u"b.ogg"_s);
    const QString c = song(u"c.flac"_s);
    write(u"recentfiles.txt"_s, lines({a, aWav, b, c}));
    RecentLists recent(data);
    recent.load();
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({a, aWav, b, c}));

    ASSERT_TRUE(recent.removeFiles({a, c}));
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({aWav, b}));

    ASSERT_TRUE(recent.removeOneFile(b));
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({aWav}));
    ASSERT_TRUE(recent.removeOneFile(b)); // not listed: nothing else goes
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({aWav}));

    ASSERT_TRUE(recent.clearFiles());
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), QByteArray());

    const QString other = dir.filePath(u"other"_s);
    QDir().mkpath(other);
    write(u"recentdirs.txt"_s, lines({music + u'/', other + u'/', music + u"-gone/"_s}));
    recent.load();
    EXPECT_EQ(onDisk(u"recentdirs.txt"_s), lines({music + u'/', other + u'/'}));
    ASSERT_TRUE(recent.removeFolder(music)); // not the entry's text: nothing
    EXPECT_EQ(onDisk(u"recentdirs.txt"_s), lines({music + u'/', other + u'/'}));
    ASSERT_TRUE(recent.removeFolder(music + u'/'));
    EXPECT_EQ(onDisk(u"recentdirs.txt"_s), lines({other + u'/'}));
    ASSERT_TRUE(recent.clearFolders());
    EXPECT_EQ(onDisk(u"recentdirs.txt"_s), QByteArray());
}

// Any line end is read; every line is written with CR LF; a vanished file or
// a folder in the files list drops out.
TEST_F(RecentListsTest, AnyLineEndReadCrLfWritten)
{
    const QString a = song(u"a.mp3"_s);
    const QString b = song(u"b.mp3"_s);
    const QString c = song(u"c.mp3"_s);
    write(u"recentfiles.txt"_s, (a + u"\n"_s + b + u"\r"_s + music + u"\r\n"_s + c + u"\r\n"_s + music
                                 + u"/gone.mp3"_s).toUtf8());
    RecentLists recent(data);
    recent.load();
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({a, b, c}));
}

// A list of a hundred thousand lines, or binary garbage, loads without a
// hang and keeps only the lines that name existing files.
TEST_F(RecentListsTest, HugeOrGarbageListsLoadQuickly)
{
    const QString a = song(u"a.mp3"_s);
    QByteArray big;
    for (int i = 0; i < 100000; ++i)
        big += (i % 1000 == 0 ? a : music + u"/missing%1.mp3"_s.arg(i)).toUtf8() + "\n";
    write(u"recentfiles.txt"_s, big);
    QByteArray garbage(1 << 20, '\0');
    QRandomGenerator random(11);
    for (char &ch : garbage)
        ch = char(random.bounded(256));
    write(u"recentdirs.txt"_s, garbage + "\n" + (music + u'/').toUtf8() + "\r\n");

    RecentLists recent(data);
    recent.load();
    EXPECT_EQ(recent.files(), QStringList{a});
    EXPECT_EQ(recent.folders(), QStringList{music + u'/'});
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({a}));
}

// A file whose name is not text (Latin-1 from an old archive) stays in the
// lists by its bytes: written as they are, read back to the same file.
TEST_F(RecentListsTest, ANameThatIsNotTextIsKeptByItsBytes)
{
    const QByteArray folderBytes = encodePath(music) + "/d\xe9";
    const QByteArray bytes = folderBytes + "/caf\xe9.mp3";
    {
        // Qt's own file name conversion would make other names.
        ASSERT_EQ(::mkdir(folderBytes.constData(), 0700), 0);
        test::writeFileByBytes(bytes);
    }
    const QString a = song(u"a.mp3"_s);
    const QString cafe = decodePath(bytes);
    {
        RecentLists recent(data);
        recent.fileOpened(a);
        recent.fileOpened(cafe);
        ASSERT_TRUE(recent.saveFolders());
    }
    EXPECT_EQ(onDisk(u"recentfiles.txt"_s), bytes + "\r\n" + a.toUtf8() + "\r\n");
    EXPECT_EQ(onDisk(u"recentdirs.txt"_s), folderBytes + "/\r\n" + music.toUtf8() + "/\r\n");
    QStringList told;
    RecentLists again(data);
    again.setNotifier([&told](const QString &message) { told.append(message); });
    again.load();
    EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
    EXPECT_EQ(again.files(), (QStringList{cafe, a}));
    EXPECT_EQ(again.folders(), (QStringList{decodePath(folderBytes + '/'), music + u'/'}));
    test::removeTreeByBytes(dir.path());
}

// A damaged list is kept as ".bad" and told before the cleaning save replaces
// it; a list whose files are only gone is no damage.
TEST_F(RecentListsTest, ADamagedListIsKeptAsideAndTold)
{
    const QString a = song(u"a.mp3"_s);
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"clean, one file gone", lines({a, music + u"/gone.mp3"_s}), false},
        {"a name that is not text, gone", lines({a}) + "/music/caf\xe9\xff.mp3\r\n", false},
        {"a NUL byte", lines({a}) + QByteArray("/x\0y.mp3\r\n", 10), true},
        {"not a path", lines({a}) + "garbage line\r\n", true},
        {"an empty line inside", a.toUtf8() + "\r\n\r\n" + a.toUtf8() + "\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        write(u"recentfiles.txt"_s, c.bytes);
        write(u"recentdirs.txt"_s, c.bytes);
        QStringList told;
        RecentLists recent(data);
        recent.setNotifier([&told](const QString &message) { told.append(message); });
        recent.load();
        EXPECT_EQ(recent.files(), QStringList{a});
        EXPECT_EQ(onDisk(u"recentfiles.txt"_s), lines({a}));
        if (!c.damaged) {
            EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
            EXPECT_FALSE(QFile::exists(data + u"recentfiles.txt.bad"_s));
            continue;
        }
        EXPECT_EQ(onDisk(u"recentfiles.txt.bad"_s), c.bytes);
        EXPECT_EQ(onDisk(u"recentdirs.txt.bad"_s), c.bytes);
        ASSERT_EQ(told.size(), 2);
        EXPECT_TRUE(told[0].contains(u"recent files"_s) && told[0].contains(data + u"recentfiles.txt.bad"_s))
            << told[0].toStdString();
        EXPECT_TRUE(told[1].contains(u"recent folders"_s) && told[1].contains(data + u"recentdirs.txt.bad"_s))
            << told[1].toStdString();
    }
}

} // namespace loopdeck
