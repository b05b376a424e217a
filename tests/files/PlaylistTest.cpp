// Reading and writing playlists, what a drop on the window means, and the
// subfolders of a folder.
#include "files/DroppedItem.h"
#include "files/FolderListing.h"
#include "files/Playlist.h"
#include "common/AtomicFile.h"
#include "common/PathCodec.h"

#include "ByteNames.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace loopdeck {
namespace {

// Every test starts from the same small tree in a temporary folder of its own, so files one test
// adds, links or overwrites do not reach another. The files are empty: results here depend on
// names, kinds and existence, not on audio data.
class Playlists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // C: is an ordinary folder name here, so C:/Music/w.mp3 is a relative path below root. The
        // question mark, the space and the accents catch code that treats a plain name as a URL or
        // as ASCII.
        for (const QString &name : {u"a.mp3"_s, u"sub/b.ogg"_s, u"sub/Song.MP3"_s, u"what?.flac"_s, u"notes.txt"_s,
                                    u"C:/Music/w.mp3"_s, u"spaced name.wav"_s, u"\u00e9t\u00e9.mp3"_s})
            touch(name);
        // A folder with an audio extension passes a check of the name, so only a look at what is
        // on disk can drop it.
        QDir(root).mkpath(u"folder.mp3"_s);
    }
    void touch(const QString &name)
    {
        const QString path = root + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString p(const QString &name) const { return root + u'/' + name; }

    QTemporaryDir dir;
    QString root;
};

TEST_F(Playlists, EntriesAreResolvedFilteredAndKeptInFileOrder)
{
    const struct
    {
        const char *what;
        PlaylistFormat format;
        // Raw bytes, since the decoding is under test. The garbage case starts with a NUL, so its
        // length of 7 is given; taken as a C string it would be empty.
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"relative, absolute and duplicate lines, LF", PlaylistFormat::M3u,
         "#EXTM3U\n#EXTINF:12,a\na.mp3\n" + p(u"sub/b.ogg"_s).toUtf8() + "\na.mp3\n",
         {p(u"a.mp3"_s), p(u"sub/b.ogg"_s), p(u"a.mp3"_s)}},
        {"CR LF, CR, BOM; letter case of the extension", PlaylistFormat::M3u8,
         "\xEF\xBB\xBFsub/Song.MP3\r\nsub/b.ogg\ra.mp3\r\n", {p(u"sub/Song.MP3"_s), p(u"sub/b.ogg"_s), p(u"a.mp3"_s)}},
        {"backslashes of another system, and a drive path tried relative", PlaylistFormat::M3u,
         "sub\\b.ogg\r\nC:\\Music\\w.mp3\r\nD:\\gone.mp3\r\n", {p(u"sub/b.ogg"_s), p(u"C:/Music/w.mp3"_s)}},
        {"a name with ? is a real name; unsupported, folders and missing files drop", PlaylistFormat::M3u,
         "what?.flac\nnotes.txt\nfolder.mp3\nmissing.mp3\n\n", {p(u"what?.flac"_s)}},
        {"file URLs are decoded; other schemes skipped", PlaylistFormat::M3u,
         QUrl::fromLocalFile(p(u"spaced name.wav"_s)).toEncoded() + "\nhttp://example.org/a.mp3\nsmb://host/a.mp3\n",
         {p(u"spaced name.wav"_s)}},
        {"pls: the value after the first =, other keys fall away", PlaylistFormat::Pls,
         "[playlist]\r\nFile1=a.mp3\r\nTitle1=Song\r\nFile2=" + p(u"sub/b.ogg"_s).toUtf8()
             + "\r\nNumberOfEntries=2\r\nVersion=2\r\na.mp3\r\n",
         {p(u"a.mp3"_s), p(u"sub/b.ogg"_s)}},
        {"UTF-8 names", PlaylistFormat::M3u8, "\u00e9t\u00e9.mp3\n"_ba, {p(u"\u00e9t\u00e9.mp3"_s)}},
        {"an m3u that is not UTF-8 is Latin-1", PlaylistFormat::M3u, "\xE9t\xE9.mp3\n", {p(u"\u00e9t\u00e9.mp3"_s)}},
        {"binary garbage", PlaylistFormat::M3u, QByteArray("\x00\xff\xfe\x01\n\x80\x80", 7), {}},
    };
    // Whole lists are compared, so order and repeats count: a.mp3 named twice must come back
    // twice. C:\Music\w.mp3 is found as C:/Music/w.mp3 below root, while D:\gone.mp3 has no such
    // counterpart and drops.
    for (const auto &c : cases)
        EXPECT_EQ(playlistEntries(c.bytes, c.format, root), c.expected) << c.what;
}

// A name that is not text (Latin-1 "caf\xe9" on disk) is reached by its bytes
// from every kind of entry, and a written playlist keeps them: it reads back to
// the same file. An m3u in a code page still finds the UTF-8 names it means.
TEST_F(Playlists, NamesThatAreNotTextAreKeptByTheirBytes)
{
    // The byte E9 followed by a dot is not valid UTF-8, so a plain fromUtf8 and toUtf8 round trip
    // would lose this name; encodePath and decodePath have to carry it.
    const QString cafe = test::writeFileByBytes(encodePath(root) + "/caf\xe9.mp3");
    const QByteArray bytes = encodePath(cafe);
    const struct
    {
        const char *what;
        PlaylistFormat format;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"m3u, relative", PlaylistFormat::M3u, "caf\xe9.mp3\n\xE9t\xE9.mp3\n", {cafe, p(u"\u00e9t\u00e9.mp3"_s)}},
        {"m3u8, absolute", PlaylistFormat::M3u8, bytes + "\n", {cafe}},
        {"pls", PlaylistFormat::Pls, "[playlist]\nFile1=caf\xe9.mp3\n", {cafe}},
        {"a file URL", PlaylistFormat::M3u8, fileUrlOf(cafe).toEncoded() + "\n", {cafe}},
    };
    // In the first case the same byte is read in two ways within one list: the caf entry matches a
    // file by its bytes, while the second entry has no such file and is found by its Latin-1
    // meaning, stored on disk as UTF-8.
    for (const auto &c : cases)
        EXPECT_EQ(playlistEntries(c.bytes, c.format, root), c.expected) << c.what;

    for (PlaylistFormat format : {PlaylistFormat::M3u, PlaylistFormat::M3u8, PlaylistFormat::Pls}) {
        // The playlist's own name is not text either.
        const QString target = decodePath(encodePath(root) + "/list\xe9" + playlistExtension(format).toUtf8());
        ASSERT_TRUE(writePlaylist(target, {cafe, p(u"a.mp3"_s)}, format));
        EXPECT_EQ(readPlaylist(target), (QStringList{cafe, p(u"a.mp3"_s)})) << int(format);
        EXPECT_EQ(playlistEntryCount(target), 2);
    }
    // Names that are not UTF-8 are removed by their bytes before the destructor of dir runs, as
    // Qt's own file name conversion would spell them differently.
    test::removeTreeByBytes(root);
}

TEST_F(Playlists, AWrittenPlsPassesAStrictReader)
{
    // "x.mp3.mp3" has the title "x.mp3", which also names a file beside it.
    touch(u"x.mp3"_s);
    touch(u"x.mp3.mp3"_s);
    const QStringList paths{p(u"a.mp3"_s), p(u"x.mp3.mp3"_s), p(u"sub/b.ogg"_s)};
    // Seconds run parallel to paths. 83.4 is written as 83 and 7.6 as 8, so lengths are rounded,
    // not cut; 0 stands for an unknown length and gets no LengthN line.
    const QList<double> seconds{83.4, 0, 7.6};
    const QString target = p(u"out.pls"_s);
    ASSERT_TRUE(writePlaylist(target, paths, PlaylistFormat::Pls, nullptr, seconds));

    // The rules of a strict reader: the header first, then only key=value lines;
    // NumberOfEntries and Version=2 present; FileN for exactly 1..N, and TitleN
    // and LengthN (whole seconds) only for those.
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    // Splitting text that ends in a line feed leaves one empty piece at the end, so this proves
    // the last line is closed and keeps that piece out of the CR check below.
    ASSERT_EQ(lines.takeLast(), QByteArray());
    for (QByteArray &line : lines) {
        ASSERT_TRUE(line.endsWith('\r'));
        line.chop(1);
    }
    ASSERT_EQ(lines.takeFirst(), "[playlist]");
    QMap<QByteArray, QByteArray> keys;
    for (const QByteArray &line : lines) {
        // Only the first equals sign separates, so a value may contain others. The position must
        // be above 0: -1 means no sign at all and 0 an empty key.
        const qsizetype equals = line.indexOf('=');
        ASSERT_GT(equals, 0) << line.toStdString();
        // Has to come before the insert, because QMap::insert replaces the value of an existing
        // key and would hide a repeated line.
        EXPECT_FALSE(keys.contains(line.left(equals))) << line.toStdString();
        keys.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(keys.value("Version"), "2");
    EXPECT_EQ(keys.value("NumberOfEntries"), "3");
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(keys.value("File" + QByteArray::number(n)), paths[n - 1].toUtf8());
    EXPECT_EQ(keys.value("Title2"), "x.mp3");
    EXPECT_EQ(keys.value("Length1"), "83");
    EXPECT_FALSE(keys.contains("Length2")); // not known
    EXPECT_EQ(keys.value("Length3"), "8");
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QByteArray &key = it.key();
        if (key == "Version" || key == "NumberOfEntries")
            continue;
        // Cuts the known prefix off: Title2 has 6 characters, minus 5 leaves the digit 2.
        // Everything else is measured as Length, so a key such as Genre1 leaves no digits, toInt
        // fails and the test reports it.
        const qsizetype digits = key.size() - (key.startsWith("File") ? 4 : key.startsWith("Title") ? 5 : 6);
        bool ok = false;
        const int n = key.right(digits).toInt(&ok);
        EXPECT_TRUE(ok && n >= 1 && n <= 3) << key.toStdString();
    }
    // And it reads back as written, the title taken for no file.
    EXPECT_EQ(readPlaylist(target), paths);
}

TEST_F(Playlists, SpecialFilesAreNeverOpenedAndLargeListsStayQuick)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(p(u"pipe.mp3"_s)).constData(), 0600), 0);
    // The entry keeps the path of the link, link.mp3, and is not replaced by a.mp3;
    // classifyDroppedPath, in contrast, reports the target.
    ASSERT_EQ(::symlink(QFile::encodeName(p(u"a.mp3"_s)).constData(), QFile::encodeName(p(u"link.mp3"_s)).constData()), 0);
    ASSERT_EQ(::symlink("loop.mp3", QFile::encodeName(p(u"loop.mp3"_s)).constData()), 0);
    // A FIFO is stat'ed, never opened (opening would wait for a writer); a link
    // counts as its target; a loop of links names nothing.
    EXPECT_EQ(playlistEntries("pipe.mp3\n/dev/null\n/dev/zero.mp3\nlink.mp3\nloop.mp3\n", PlaylistFormat::M3u, root),
              QStringList{p(u"link.mp3"_s)});
    // A playlist that is itself a FIFO is never read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(p(u"pipe.m3u"_s)).constData(), 0600), 0);
    EXPECT_TRUE(readPlaylist(p(u"pipe.m3u"_s)).isEmpty());
    EXPECT_TRUE(readPlaylist(p(u"missing.m3u"_s)).isEmpty());

    QByteArray big;
    // Odd numbers name a.mp3, which gives 50000 hits among 100000 lines. The hits are all the same
    // file, so removing duplicates would leave one.
    for (int i = 0; i < 100000; ++i)
        big += (i % 2 ? "a.mp3\n" : "missing.mp3\n");
    big += QByteArray(1 << 20, 'x') + ".mp3\n";
    QFile f(p(u"big.m3u"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    EXPECT_EQ(readPlaylist(p(u"big.m3u"_s)).size(), 50000);
}

TEST_F(Playlists, WrittenAsUtf8CrLfWithTheExtensionOnlyWhenTheNameHasNone)
{
    const QStringList paths{p(u"a.mp3"_s), p(u"\u00e9t\u00e9.mp3"_s)};
    const QByteArray m3u = paths[0].toUtf8() + "\r\n" + paths[1].toUtf8() + "\r\n";
    EXPECT_EQ(playlistText(paths, PlaylistFormat::M3u), m3u);
    EXPECT_EQ(playlistText(paths, PlaylistFormat::M3u8), m3u);

    const struct
    {
        QString chosen;
        PlaylistFormat format;
        QString saved;
    } names[] = {
        {u"/x/list"_s, PlaylistFormat::M3u8, u"/x/list.m3u8"_s},
        {u"/x/list.txt"_s, PlaylistFormat::M3u8, u"/x/list.txt"_s},
        {u"/x/list.m3u"_s, PlaylistFormat::Pls, u"/x/list.m3u"_s},
        {u"/x/list"_s, PlaylistFormat::Pls, u"/x/list.pls"_s},
    };
    // An extension already in the name wins over the chosen format, even .txt or that of another
    // format: /x/list.m3u saved as Pls keeps its name.
    for (const auto &n : names)
        EXPECT_EQ(playlistSaveName(n.chosen, n.format), n.saved) << n.chosen.toStdString();

    // What is written reads back as written, in every format.
    for (PlaylistFormat format : {PlaylistFormat::M3u, PlaylistFormat::M3u8, PlaylistFormat::Pls}) {
        const QString target = p(u"out"_s + playlistExtension(format));
        ASSERT_TRUE(writePlaylist(target, paths, format));
        EXPECT_EQ(readPlaylist(target), paths);
        // The user's document: the mode the umask gives new files, not a private 0600.
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The umask can only be read by setting it, so it is put back at once. With a mask of 022
        // the expected mode is 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST_F(Playlists, WritingIntoAFolderWithoutPermissionSaysWhyAndKeepsTheOldFile)
{
    const QString target = p(u"list.m3u"_s);
    ASSERT_TRUE(writePlaylist(target, {p(u"a.mp3"_s)}, PlaylistFormat::M3u));
    // The folder refuses new files, as one without write permission does (even for root).
    testhooks::setFileFaultHook([](testhooks::FileStep step, const QString &) {
        // The hook's result acts as the errno of the step, and 0 lets the step go ahead.
        return step == testhooks::FileStep::Create ? EACCES : 0;
    });
    QString error;
    const bool written = writePlaylist(target, {p(u"sub/b.ogg"_s)}, PlaylistFormat::M3u, &error);
    // Cleared before the checks, since a hook left in place would also fail later writes that
    // create files.
    testhooks::setFileFaultHook({});
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(u"ermission"_s)) << error.toStdString();
    EXPECT_EQ(readPlaylist(target), QStringList{p(u"a.mp3"_s)});
    // A folder that is not there is not made.
    EXPECT_FALSE(writePlaylist(p(u"gone/list.m3u"_s), {}, PlaylistFormat::M3u, &error));
    EXPECT_FALSE(QFileInfo::exists(p(u"gone"_s)));
}

TEST_F(Playlists, DropsAreClassifiedByTheirTarget)
{
    ASSERT_EQ(::symlink(QFile::encodeName(p(u"sub"_s)).constData(), QFile::encodeName(p(u"to-sub"_s)).constData()), 0);
    // to-a has no extension, so its kind can only come from the file it links to.
    ASSERT_EQ(::symlink(QFile::encodeName(p(u"a.mp3"_s)).constData(), QFile::encodeName(p(u"to-a"_s)).constData()), 0);
    touch(u"list.M3U"_s);
    using K = DroppedItem::Kind;
    const struct
    {
        QString path;
        K kind;
        QString target;
    } cases[] = {
        {p(u"sub"_s), K::Folder, p(u"sub"_s)},
        {p(u"to-sub"_s), K::Folder, p(u"sub"_s)},
        {p(u"to-a"_s), K::AudioFile, p(u"a.mp3"_s)},
        {p(u"sub/Song.MP3"_s), K::AudioFile, p(u"sub/Song.MP3"_s)},
        {p(u"list.M3U"_s), K::Playlist, p(u"list.M3U"_s)},
        {p(u"notes.txt"_s), K::Ignored, QString()},
        {p(u"missing.mp3"_s), K::Ignored, QString()},
    };
    for (const auto &c : cases) {
        const DroppedItem item = classifyDroppedPath(c.path);
        EXPECT_EQ(item.kind, c.kind) << c.path.toStdString();
        EXPECT_EQ(item.path, c.target) << c.path.toStdString();
    }
    // Only the first item counts; a URL of another scheme is nothing.
    EXPECT_EQ(classifyDrop({QUrl::fromLocalFile(p(u"notes.txt"_s)), QUrl::fromLocalFile(p(u"a.mp3"_s))}).kind, K::Ignored);
    EXPECT_EQ(classifyDrop({QUrl(u"https://example.org/a.mp3"_s)}).kind, K::Ignored);
}

TEST_F(Playlists, SubfoldersInNaturalOrderWithoutHiddenOnesOrLoops)
{
    // Plain text order would put "10 b" before "2 a", as 1 sorts before 2; natural order compares
    // the numbers 2 and 10.
    for (const QString &name : {u"sub/10 b"_s, u"sub/2 a"_s, u"sub/.hidden"_s})
        QDir(root).mkpath(name);
    // self leads back to sub and is a real folder once resolved, so it is listed, but not entered:
    // only one level is returned. loop resolves to nothing and is left out.
    ASSERT_EQ(::symlink(".", QFile::encodeName(p(u"sub/self"_s)).constData()), 0);
    ASSERT_EQ(::symlink("loop", QFile::encodeName(p(u"sub/loop"_s)).constData()), 0);
    EXPECT_EQ(subfoldersOf(p(u"sub"_s)), (QStringList{p(u"sub/2 a"_s), p(u"sub/10 b"_s), p(u"sub/self"_s)}));
    EXPECT_TRUE(subfoldersOf(p(u"sub/2 a"_s)).isEmpty());
    EXPECT_TRUE(subfoldersOf(p(u"missing"_s)).isEmpty());
    // Of the two functions only listAudioFiles tells a missing folder from an empty one;
    // subfoldersOf returns an empty list for both.
    EXPECT_FALSE(listAudioFiles(p(u"missing"_s)).error.isEmpty());
}

} // namespace
} // namespace loopdeck
