// Which files of a folder a fill lists, and in which order.
#include "files/FolderFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace loopdeck {
namespace {

TEST(FolderFiles, NaturalOrderComparesDigitRunsByValueAndIgnoresLetterCase)
{
    const struct
    {
        QStringList in, sorted;
    } cases[] = {
        {{u"/a/take10.mp3"_s, u"/a/take2.mp3"_s, u"/a/take1.mp3"_s},
         {u"/a/take1.mp3"_s, u"/a/take2.mp3"_s, u"/a/take10.mp3"_s}},
        {{u"/a/B.mp3"_s, u"/a/a.mp3"_s, u"/a/C.mp3"_s}, {u"/a/a.mp3"_s, u"/a/B.mp3"_s, u"/a/C.mp3"_s}},
        // Leading zeros: the value counts; equal values fall to the rest of the name.
        {{u"/a/t007b.mp3"_s, u"/a/t7a.mp3"_s, u"/a/t06.mp3"_s}, {u"/a/t06.mp3"_s, u"/a/t7a.mp3"_s, u"/a/t007b.mp3"_s}},
        // Numbers past 64 bits compare by their digits.
        {{u"/a/99999999999999999999999.mp3"_s, u"/a/100000000000000000000000.mp3"_s},
         {u"/a/99999999999999999999999.mp3"_s, u"/a/100000000000000000000000.mp3"_s}},
        // By the name, not the folder.
        {{u"/z/song 2.mp3"_s, u"/a/song 10.mp3"_s, u"/b/song 1.mp3"_s},
         {u"/b/song 1.mp3"_s, u"/z/song 2.mp3"_s, u"/a/song 10.mp3"_s}},
        // Names equal but for letter case keep a fixed order.
        {{u"/a/song.mp3"_s, u"/a/Song.mp3"_s}, {u"/a/Song.mp3"_s, u"/a/song.mp3"_s}},
    };
    for (const auto &c : cases) {
        QStringList paths = c.in;
        sortNaturally(paths);
        EXPECT_EQ(paths, c.sorted) << c.in.join(u", "_s).toStdString();
    }
}

TEST(FolderFiles, ListsTheSupportedFilesOfTheFolderOnly)
{
    QTemporaryDir dir;
    for (const QString &name : {u"b 10.FLAC"_s, u"b 9.mp3"_s, u"notes.txt"_s, u"cover.jpg"_s, u"a.Wma"_s, u"noext"_s,
                                u"song.mid"_s})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"sub.mp3"_s)); // a folder, however it is named
    QFile(dir.filePath(u"sub.mp3/inner.mp3"_s)).open(QIODevice::WriteOnly);
    QFile::link(dir.filePath(u"b 9.mp3"_s), dir.filePath(u"link.ogg"_s));
    QFile::link(dir.filePath(u"gone.mp3"_s), dir.filePath(u"dangling.mp3"_s));

    const QString d = QDir(dir.path()).absolutePath() + u'/';
    EXPECT_EQ(audioFilesIn(dir.path()),
              (QStringList{d + u"a.Wma"_s, d + u"b 9.mp3"_s, d + u"b 10.FLAC"_s, d + u"link.ogg"_s, d + u"song.mid"_s}));
    EXPECT_TRUE(audioFilesIn(dir.filePath(u"missing"_s)).isEmpty());
}

} // namespace
} // namespace loopdeck
