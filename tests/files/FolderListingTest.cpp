// Which files of a folder a fill lists, and in which order.
#include "files/FolderListing.h"
#include "common/PathCodec.h"

#include "ByteNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace loopdeck {
namespace {

TEST(FolderListing, NaturalOrderComparesDigitRunsByValueAndIgnoresLetterCase)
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

TEST(FolderListing, ListsTheSupportedFilesOfTheFolderOnly)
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
    EXPECT_EQ(folderKeyOf(dir.path() + u"/x/.."_s), QDir::cleanPath(dir.path()) + u'/');
}

// A name that is not valid UTF-8 is listed among the others by a path that
// keeps its bytes (common/PathCodec.h): it leads to its own file, never to the
// one its lossy decoding would name, and shows with U+FFFD.
TEST(FolderListing, NamesThatAreNotUtf8AreKeptByTheirOwnBytes)
{
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/bad\xff\xfe.wav";
    {
        std::FILE *f = std::fopen(raw.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("RIFF", f);
        std::fclose(f);
    }
    const QString lossy = dir.filePath(u"bad\uFFFD\uFFFD.wav"_s);
    {
        QFile f(lossy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(10, 'x'));
    }
    const FolderAudioFiles files = listAudioFiles(dir.path());
    ASSERT_EQ(files.paths.size(), 2);
    const QString bytesPath = files.paths.first(); // U+DCFF sorts before U+FFFD
    EXPECT_EQ(encodePath(bytesPath), raw);
    EXPECT_EQ(files.paths.last(), lossy);
    EXPECT_EQ(QFileInfo(lossy).size(), 10);
    const FileFacts bad = readFileFacts(bytesPath);
    EXPECT_EQ(bad.size, 4) << "the facts are the file's own, read by its bytes";
    EXPECT_TRUE(bad.created.isValid());
    EXPECT_EQ(bad.type, u"Wav"_s);
    EXPECT_EQ(displayPath(bad.fileName), u"bad\uFFFD\uFFFD.wav"_s);
    EXPECT_EQ(audioFilesIn(dir.path()), files.paths);
    test::removeTreeByBytes(dir.path());
}

// The reader keeps the last folder open; whatever order the paths come in, a
// file gets the facts a lookup of its whole path gives, and a missing file or
// folder reads as not found.
TEST(FolderListing, FactsReaderAgreesWithAWholePathLookup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"a"_s) && QDir(dir.path()).mkpath(u"b"_s));
    const auto write = [&](const QString &name, qint64 bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QByteArray(bytes, 'x')) == bytes);
        return dir.filePath(name);
    };
    const QString a1 = write(u"a/one.mp3"_s, 10), a2 = write(u"a/two.MP3"_s, 20), b1 = write(u"b/three.ogg"_s, 30);
    ASSERT_TRUE(QFile::link(b1, dir.filePath(u"a/link.ogg"_s)));
    const QString cases[] = {a1, a2, b1, a1, dir.filePath(u"a/link.ogg"_s), dir.filePath(u"a/gone.mp3"_s),
                             dir.filePath(u"nowhere/x.mp3"_s), b1, u"relative.mp3"_s, dir.filePath(u"a/"_s)};
    FileFactsReader reader;
    for (const QString &path : cases) {
        const FileFacts expected = readFileFacts(path);
        const FileFacts got = reader.read(path);
        EXPECT_EQ(got.size, expected.size) << path.toStdString();
        EXPECT_EQ(got.created, expected.created) << path.toStdString();
        EXPECT_EQ(got.fileName, expected.fileName) << path.toStdString();
        EXPECT_EQ(got.fullName, path);
        EXPECT_EQ(got.type, expected.type) << path.toStdString();
    }
    EXPECT_EQ(reader.read(a2).size, 20);
    EXPECT_EQ(reader.read(dir.filePath(u"a/link.ogg"_s)).size, 30);
    EXPECT_EQ(reader.read(dir.filePath(u"a/gone.mp3"_s)).size, -1);
}

} // namespace
} // namespace loopdeck
