// A file whose name is not UTF-8 ("caf\xe9.wav", Latin-1 as old archives hold
// it) is listed, read, rendered and exported next to itself with its markers.
#include "CliTestSupport.h"

#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "markers/MarkerStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace loopdeck;
using namespace loopdeck::test;

namespace {

// QProcess would pass the arguments through a lossy text conversion: the
// command gets these bytes as they are.
CliResult cliBytes(const QString &scratch, std::vector<QByteArray> args)
{
    // The command's two streams go to files in the scratch folder. Later calls with the same
    // folder use the same two files, and O_TRUNC empties them first.
    const QByteArray out = QFile::encodeName(scratch + u"/stdout"_s), err = QFile::encodeName(scratch + u"/stderr"_s);
    args.insert(args.begin(), QByteArray(LOOPDECK_CLI));
    // The pointers lead into the buffers of args, so args must not change between here and execv.
    // The program path is put in first because inserting it later could move them.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // All strings and the argument list are built before the fork, which leaves the child only
    // system calls to make. If execv returns, it has failed, and the child ends with 127 instead
    // of running on as a second copy of the test.
    const pid_t child = ::fork();
    if (child == 0) {
        const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    QFile o(QFile::decodeName(out)), e(QFile::decodeName(err));
    o.open(QIODevice::ReadOnly);
    e.open(QIODevice::ReadOnly);
    // A command ended by a signal has no exit code; -1 then matches none of the codes the test
    // expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, o.readAll(), e.readAll()};
}

// The target is opened through the system call because its name may hold bytes that a QString
// would not carry unchanged.
bool copyTo(const QString &from, const QByteArray &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as a failure too, so a cut copy cannot pass for the fixture.
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close stands first so that the descriptor is closed even after a failed write. When open
    // failed, close(-1) fails as well and the result is false.
    return ::close(fd) == 0 && ok;
}

QByteArray readBytes(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    // AutoCloseHandle hands the descriptor to the QFile, which closes it when f goes out of scope.
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<missing>";
    return f.readAll();
}

} // namespace

TEST(CliByteNames, ANameThatIsNotTextIsListedReadAndExportedWithItsMarkers)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray music = root + "/music";
    ASSERT_EQ(::mkdir(music.constData(), 0755), 0);
    const QByteArray cafe = music + "/caf\xe9.wav";
    ASSERT_TRUE(copyTo(fixture("pcm16_44k_stereo.wav"), cafe));
    ASSERT_TRUE(copyTo(fixture("pcm16_44k_stereo.wav"), music + "/b.wav"));
    // The fixture is 3 s of 16-bit stereo at 4 bytes a frame: 132300 frames, 529200 bytes.
    const qint64 frames = 3 * 44100, length = frames * 4;

    // Listed, with the name shown as text can show it and the path exact.
    CliResult r = cliBytes(dir.path(), {"list", music, "--data-dir", root + "/data"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QList<QByteArray> rows = r.out.split('\n');
    // Two rows, and the empty piece after the last newline. b.wav sorts first, so the name under
    // test is in rows[1].
    ASSERT_EQ(rows.size(), 3) << r.out.toStdString();
    const QList<QByteArray> fields = rows[1].split('\t');
    ASSERT_EQ(fields.size(), 7);
    // The name field shows the stray byte as U+FFFD, which is ef bf bd in UTF-8. The path field
    // writes it out as the four characters \xe9, so the byte is not lost.
    EXPECT_EQ(fields[0], "caf\xef\xbf\xbd.wav");
    EXPECT_EQ(fields[1], music + "/caf\\xe9.wav");
    EXPECT_EQ(fields[4].toLongLong(), frames);
    r = cliBytes(dir.path(), {"list", music, "--json", "--data-dir", root + "/data"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject row = QJsonDocument::fromJson(r.out).array().at(1).toObject();
    EXPECT_EQ(row.value(u"name"_s).toString(), u"caf\ufffd.wav"_s);
    // Undoing the percent encoding must give the exact bytes of the path, with e9 as a single
    // byte.
    EXPECT_EQ(QByteArray::fromPercentEncoding(row.value(u"uri"_s).toString().toLatin1()), "file://" + cafe);

    // Read: its samples and its key, the key summed over its own bytes.
    r = cliBytes(dir.path(), {"decode", cafe, "-o", root + "/out\xe9.wav"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cliBytes(dir.path(), {"decode", music + "/b.wav", "-o", root + "/b.wav"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Both inputs are copies of one fixture, so the decoded files must be equal byte for byte.
    EXPECT_EQ(readBytes(root + "/out\xe9.wav"), readBytes(root + "/b.wav"));
    r = cliBytes(dir.path(), {"info", cafe});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.out).object().value(u"fileKey"_s).toVariant().toULongLong(),
              fileKey(decodePath(cafe), std::uint64_t(length)));

    // Its markers are found, and the regions are written next to it.
    MarkerCollection markers;
    markers.addMarker(44100 * 4, false);
    // This is the markers folder below the --data-dir that the export gets, so the command finds
    // what is saved here.
    const MarkerStore store(dir.path() + u"/data/markers/"_s);
    QString error;
    ASSERT_TRUE(store.save(decodePath(cafe), length, markers, &error)) << error.toStdString();
    r = cliBytes(dir.path(), {"export", cafe, "--regions", "--data-dir", root + "/data", "-o", cafe});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Each region's name is the output name with its number in front, so naming the source itself
    // as output gives new names beside it. Unlike list, export prints the raw byte.
    EXPECT_EQ(r.out, music + "/1-caf\xe9.wav\n" + music + "/2-caf\xe9.wav\n");
    // One marker at 1 s cuts the 3 s into 1 s and 2 s: a 44-byte WAV header and 176400 bytes of
    // samples here, 352800 in the second file.
    EXPECT_EQ(readBytes(music + "/1-caf\xe9.wav").size(), 44 + 44100 * 4);
    EXPECT_EQ(readBytes(music + "/2-caf\xe9.wav").size(), 44 + 2 * 44100 * 4);
}
