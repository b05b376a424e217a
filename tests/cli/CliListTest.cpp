// loopdeck-cli list: the file list's rows without a window.
#include "CliTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace loopdeck::test;

namespace {

// The frame count `info` reports for a file: what the player opens.
qint64 framesOf(const QString &path)
{
    // The command itself is asked, so the list tests compare two of its answers. An answer without
    // a frame count gives -1, which no row should show.
    const CliResult r = cli({u"info"_s, path});
    return QJsonDocument::fromJson(r.out).object().value(u"frameCount"_s).toInteger(-1);
}

} // namespace

TEST(CliList, AFoldersAudioFilesInNaturalOrderWithExactLengthsAndTheirCache)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(u"music"_s);
    const QString data = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(music));
    // The names mix upper and lower case, and numbers of one and two digits, to try the sort
    // order. readme.txt holds real FLAC audio, so it can only be left out because of its
    // extension.
    const struct
    {
        const char *fixture;
        QString name;
    } files[] = {
        {"cbr_plain_44k_stereo.mp3", u"Take 10.MP3"_s},
        {"vorbis_chained_44k_stereo.ogg", u"take 1.ogg"_s},
        {"wma2_22k_mono.wma", u"take 2.wma"_s},
        {"flac16_22k_mono.flac", u"readme.txt"_s}, // not a listed extension
    };
    for (const auto &f : files)
        ASSERT_TRUE(QFile::copy(fixture(f.fixture), music + u'/' + f.name));
    // The unnamed QFile is destroyed at the end of the statement, which closes the new empty file.
    QFile(music + u"/broken.wav"_s).open(QIODevice::WriteOnly); // 0 bytes: listed, length 0

    // Case is ignored and numbers compare by value. Plain byte order would put "Take 10.MP3"
    // first, since capitals come before small letters.
    const QStringList order = {u"broken.wav"_s, u"take 1.ogg"_s, u"take 2.wma"_s, u"Take 10.MP3"_s};
    const CliResult plain = cli({u"list"_s, music, u"--data-dir"_s, data});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // Trimming drops the last newline, which would otherwise add an empty row.
    const QList<QByteArray> lines = plain.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), order.size()) << plain.out.toStdString();
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString path = music + u'/' + order[i];
        const QList<QByteArray> cells = lines[i].split('\t');
        ASSERT_EQ(cells.size(), 7) << lines[i].toStdString();
        EXPECT_EQ(QString::fromUtf8(cells[0]), order[i]);
        EXPECT_EQ(QString::fromUtf8(cells[1]), path);
        EXPECT_EQ(cells[2].toLongLong(), QFileInfo(path).size());
        // The empty file's length is stated here as 0 rather than asked from info.
        const qint64 frames = i == 0 ? 0 : framesOf(path);
        EXPECT_EQ(cells[4].toLongLong(), frames) << order[i].toStdString();
    }
    EXPECT_EQ(lines[3].split('\t')[3], "Mp3");
    EXPECT_EQ(lines[1].split('\t')[4], "308700"); // both links of the chained Ogg
    // 308700 frames at 44100 Hz are 7 s.
    EXPECT_EQ(lines[1].split('\t')[6], "7.000000");

    // The folder's cache file is written, and a second run gives the same rows.
    EXPECT_EQ(QDir(data + u"/cache"_s).entryList(QDir::Files).size(), 1);
    // The cache file exists by now, so this run checks that rows are the same with it in place.
    EXPECT_EQ(cli({u"list"_s, music, u"--data-dir"_s, data}).out, plain.out);

    // --json: the same rows as objects; files given directly are listed as given.
    const QString given = music + u"/take 2.wma"_s;
    const CliResult json = cli({u"list"_s, given, music + u"/Take 10.MP3"_s, u"--json"_s, u"--data-dir"_s, data});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out).array();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row.value(u"name"_s).toString(), u"take 2.wma"_s);
    EXPECT_EQ(row.value(u"path"_s).toString(), given);
    EXPECT_EQ(row.value(u"type"_s).toString(), u"Wma"_s);
    EXPECT_EQ(row.value(u"size"_s).toInteger(), QFileInfo(given).size());
    EXPECT_EQ(row.value(u"frames"_s).toInteger(), framesOf(given));
    EXPECT_EQ(row.value(u"rate"_s).toInt(), 22050);
    // The JSON seconds are the full quotient, not the six decimals of the text row.
    EXPECT_DOUBLE_EQ(row.value(u"seconds"_s).toDouble(), double(framesOf(given)) / 22050);
    EXPECT_EQ(rows[1].toObject().value(u"name"_s).toString(), u"Take 10.MP3"_s);
}

// A playlist lists what the window would load from it, in file order, with
// the playlist's own length cache; one that names nothing loadable is refused.
TEST(CliList, APlaylistsEntriesInFileOrder)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"sub"_s)));
    const QString ogg = dir.filePath(u"sub/b.ogg"_s), wma = dir.filePath(u"a.wma"_s);
    ASSERT_TRUE(QFile::copy(fixture("vorbis_chained_44k_stereo.ogg"), ogg));
    ASSERT_TRUE(QFile::copy(fixture("wma2_22k_mono.wma"), wma));
    const QString list = dir.filePath(u"set.pls"_s);
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The entries try a backslash as separator, an absolute path, the same file a second time and
    // a file that does not exist. Relative names count from the playlist's folder, the repeat
    // keeps its own row, and gone.mp3 is dropped, which leaves three rows.
    f.write("[playlist]\r\nFile1=sub\\b.ogg\r\nTitle1=x\r\nFile2=" + wma.toUtf8() + "\r\nFile3=sub/b.ogg\r\nFile4=gone.mp3\r\n");
    // Closing writes out the buffered text before the command reads the file.
    f.close();
    const CliResult r = cli({u"list"_s, list, u"--json"_s, u"--data-dir"_s, data});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(rows.size(), 3);
    const QStringList expected{ogg, wma, ogg};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].toObject().value(u"path"_s).toString(), expected[i]);
        EXPECT_EQ(rows[i].toObject().value(u"frames"_s).toInteger(), framesOf(expected[i]));
    }
    // One cache file serves the whole playlist, though its entries lie in two folders.
    EXPECT_EQ(QDir(data + u"/cache"_s).entryList(QDir::Files).size(), 1);

    QFile empty(dir.filePath(u"empty.m3u"_s));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    // The only entry is not an audio file, so nothing loadable remains and the command fails
    // instead of printing an empty list.
    empty.write("nothing.txt\n");
    empty.close();
    const CliResult refused = cli({u"list"_s, empty.fileName(), u"--data-dir"_s, data});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.isEmpty());
}

TEST(CliList, RefusesBadArgumentsAndMissingPaths)
{
    QTemporaryDir dir;
    struct Case
    {
        QStringList args;
        int code; // 2: the command line is wrong; 1: the work failed
    };
    // The first three rows are wrong whatever is on disk: no path at all, only an option, or an
    // unknown option beside a folder that exists. The last is a well-formed command whose file is
    // missing.
    const Case cases[] = {
        {{u"list"_s}, 2},
        {{u"list"_s, u"--json"_s}, 2},
        {{u"list"_s, dir.path(), u"--bogus"_s}, 2},
        {{u"list"_s, dir.filePath(u"missing.mp3"_s)}, 1},
    };
    for (const Case &c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    // An empty folder lists nothing, successfully.
    const CliResult empty = cli({u"list"_s, dir.path(), u"--data-dir"_s, dir.filePath(u"data"_s)});
    // Unlike a playlist without loadable entries, a folder without audio files is a success.
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.out.isEmpty());
}

TEST(CliList, NamesAreEscapedSoEveryRowStaysOneLineOfSevenFields)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(u"music"_s);
    ASSERT_TRUE(QDir().mkpath(music));
    struct Case
    {
        QByteArray name;
        QByteArray shown;
    };
    // Control characters become escapes and a backslash is doubled, so a shown escape cannot be
    // mistaken for one typed in a name. U+009B is a control character of two bytes in UTF-8, and
    // both are escaped; the é in the last name is ordinary text and stays. The literal is split
    // before "csi" because c is a hex digit and would extend \x9b.
    const Case cases[] = {
        {"a\ttab.wav", "a\\ttab.wav"},
        {"b\nline.wav", "b\\nline.wav"},
        {"c\rreturn.wav", "c\\rreturn.wav"},
        {"d\x1b[31mred.wav", "d\\x1b[31mred.wav"},
        {"e\\back.wav", "e\\\\back.wav"},
        {"f\x7f\x01.wav", "f\\x7f\\x01.wav"},
        {"g\xc2\x9b" "csi.wav", "g\\xc2\\x9bcsi.wav"},
        {"h caf\xc3\xa9.wav", "h caf\xc3\xa9.wav"},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(QFile::copy(fixture("pcm16_44k_stereo.wav"), music + u'/' + QString::fromUtf8(c.name)));
    const CliResult r = cli({u"list"_s, music, u"--data-dir"_s, dir.filePath(u"data"_s)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QList<QByteArray> lines = r.out.split('\n');
    // The output ends with a newline, so the last piece is empty. Once it is removed, the count
    // below would show any name that broke its row in two.
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
    // The names begin with a to h, so the sorted rows line up with the cases by index.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        ASSERT_EQ(fields.size(), 7) << lines[i].toStdString();
        EXPECT_FALSE(lines[i].contains('\r') || lines[i].contains('\x1b')) << lines[i].toStdString();
        EXPECT_EQ(fields[0], cases[i].shown);
        // The path field escapes the name in the same way as the name field.
        EXPECT_EQ(fields[1], QFile::encodeName(music) + '/' + cases[i].shown);
        EXPECT_EQ(fields[4].toLongLong(), 3 * 44100);
    }
}

TEST(CliList, WhatCannotBeListedIsToldAndFails)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    // Larger than a playlist is read (a sparse file: no disk needed).
    const QString large = dir.filePath(u"large.m3u"_s);
    {
        // resize sets the length to 65 MiB without writing data. The file is closed at the end of
        // this block, before the command looks at it.
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(65 * 1024 * 1024));
    }
    // A FIFO named like a playlist: opening it would wait for a writer.
    const QString fifo = dir.filePath(u"pipe.m3u"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case
    {
        QString path;
        // A part of the error message, enough to tell the two refusals apart.
        const char *said;
    };
    const Case cases[] = {
        {large, "too large"},
        {fifo, "neither a file nor a folder"},
    };
    for (const Case &c : cases) {
        const CliResult r = cli({u"list"_s, c.path, u"--data-dir"_s, data});
        EXPECT_EQ(r.code, 1) << c.path.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
    }
}

TEST(CliList, AnUnreadableFolderIsToldAndFails)
{
    // Run as an ordinary user: permissions do not stop root.
    QTemporaryDir dir;
    // A temporary folder is open to its owner only. The command may run under another user id
    // below and must still be able to reach the locked folder inside.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString locked = dir.filePath(u"locked"_s);
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::copy(fixture("pcm16_44k_stereo.wav"), locked + u"/a.wav"_s));
    // 0311 takes away reading and leaves searching: the folder can be entered, but its names
    // cannot be listed. That is the failure wanted here, not a missing path.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0311), 0);
    // Started directly rather than through cli(), because the child's user has to be changed
    // before the command begins.
    QProcess p;
    if (::geteuid() == 0) {
        // The modifier runs in the child between fork and exec, so the test itself stays root.
        p.setChildProcessModifier([] {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. Exit code 99 keeps a failure here apart from the 1 the command should
            // give.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    }
    p.start(QStringLiteral(LOOPDECK_CLI), {u"list"_s, locked, u"--data-dir"_s, dir.filePath(u"data"_s)});
    // Waits up to 60 s, so a command that hangs fails the test instead of blocking it.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("Permission denied")) << err.toStdString();
}

// info says the length in bytes, frames and seconds, and takes --json as
// list does (its answer is always JSON).
TEST(CliInfo, TheLengthInBytesFramesAndSeconds)
{
    // The six-channel row shows that bytes grow with the channels while frames do not: 144000
    // frames * 6 * 2 = 1728000 bytes.
    const struct
    {
        const char *fixture;
        int rate, channels;
        qint64 frames;
    } rows[] = {
        {"pcm16_44k_stereo.wav", 44100, 2, 3 * 44100},
        {"master_48k_6ch.wav", 48000, 6, 3 * 48000},
        {"master_22k_mono.wav", 22050, 1, 3 * 22050},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fixture);
        const CliResult plain = cli({u"info"_s, fixture(row.fixture)});
        const CliResult json = cli({u"info"_s, fixture(row.fixture), u"--json"_s});
        ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
        ASSERT_EQ(json.code, 0) << json.err.toStdString();
        EXPECT_EQ(json.out, plain.out);
        const QJsonObject o = QJsonDocument::fromJson(json.out).object();
        EXPECT_EQ(o.value(u"rate"_s).toInt(), row.rate);
        EXPECT_EQ(o.value(u"channels"_s).toInt(), row.channels);
        EXPECT_EQ(o.value(u"streamLength"_s).toInteger(), row.frames * row.channels * 2);
        EXPECT_EQ(o.value(u"frameCount"_s).toInteger(), row.frames);
        EXPECT_DOUBLE_EQ(o.value(u"seconds"_s).toDouble(), double(row.frames) / row.rate);
        // Only the kind is checked here: the key is present and a number. CliByteNamesTest
        // compares its value.
        EXPECT_TRUE(o.value(u"fileKey"_s).isDouble());
    }
    // info takes a single file, so a second name is a wrong command line whether or not that file
    // exists.
    EXPECT_EQ(cli({u"info"_s, fixture("pcm16_44k_stereo.wav"), u"--json"_s, u"x.wav"_s}).code, 2);
}
