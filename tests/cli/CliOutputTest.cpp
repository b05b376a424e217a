// Every output file of loopdeck-cli appears whole or not at all: a full disk
// (here a file-size limit) or a kill leaves the file that was there before and
// nothing beside it.
#include "CliTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace loopdeck::test;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The size of the largest file the process holds open in the folder, files
// without a name included; -1 when none.
qint64 largestOpenFileIn(qint64 pid, const QString &folder)
{
    qint64 largest = -1;
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd/";
    DIR *dir = ::opendir(fds.constData());
    if (!dir)
        return largest;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray link = fds + entry->d_name;
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        struct stat st{};
        if (n > 0 && QByteArray(target, n).startsWith(prefix) && ::stat(link.constData(), &st) == 0)
            largest = std::max<qint64>(largest, st.st_size);
    }
    ::closedir(dir);
    return largest;
}

struct Case
{
    const char *name;
    QStringList args; // OUT stands for the output
    QString out;
};

// Polls until cond holds or the time is up; whether it held.
template<typename Cond>
bool waitFor(Cond cond, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        ::usleep(1000);
    }
    return true;
}

QStringList withOut(QStringList args, const QString &out)
{
    args.replaceInStrings(u"OUT"_s, out);
    return args;
}

} // namespace

TEST(CliOutput, AFullDiskLeavesTheOldFileAndNothingBesideIt)
{
    const QString in = fixture("pcm16_44k_stereo.wav");
    ASSERT_TRUE(QFile::exists(in));
    const Case cases[] = {
        {"decode wav", {u"decode"_s, in, u"-o"_s, u"OUT"_s}, u"x.wav"_s},
        {"decode raw", {u"decode"_s, in, u"-o"_s, u"OUT"_s}, u"x.raw"_s},
        {"render raw", {u"render"_s, in, u"--speed"_s, u"90"_s, u"-o"_s, u"OUT"_s}, u"x.raw"_s},
        {"render wav", {u"render"_s, in, u"-o"_s, u"OUT"_s}, u"x.wav"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath(c.out);
        writeAll(out, "old");
        QProcess p;
        // 64 KiB a file, far less than the output.
        p.setChildProcessModifier([] {
            const rlimit limit{65536, 65536};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(QStringLiteral(LOOPDECK_CLI), withOut(c.args, out));
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains("File too large")) << err.toStdString();
        EXPECT_EQ(readAll(out), "old");
        EXPECT_EQ(entriesOf(dir.path()), QStringList{c.out});
    }
}

TEST(CliOutput, AKillWhileWritingLeavesTheOldFileAndNothingBesideIt)
{
    const QString in = fixture("pcm16_44k_stereo.wav");
    const Case cases[] = {
        {"render raw", {u"render"_s, in, u"--loops"_s, u"100000"_s, u"-o"_s, u"OUT"_s}, u"x.raw"_s},
        {"render wav", {u"render"_s, in, u"--loops"_s, u"2000"_s, u"-o"_s, u"OUT"_s}, u"x.wav"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath(c.out);
        writeAll(out, "old");
        QProcess p;
        p.start(QStringLiteral(LOOPDECK_CLI), withOut(c.args, out));
        ASSERT_TRUE(p.waitForStarted());
        // Killed once a good part of the output is written.
        EXPECT_TRUE(waitFor([&] { return largestOpenFileIn(p.processId(), dir.path()) > (4 << 20); }, 60000));
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(readAll(out), "old");
        EXPECT_EQ(entriesOf(dir.path()), QStringList{c.out});
    }
}

TEST(CliOutput, ADeviceIsWrittenStraight)
{
    const CliResult r = cli({u"decode"_s, fixture("pcm16_44k_stereo.wav"), u"-o"_s, u"/dev/null"_s});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Not replaced by a file (the command may run as root).
    EXPECT_FALSE(QFileInfo(u"/dev/null"_s).isFile());
}
