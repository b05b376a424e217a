#include "common/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct NamedOnly
{
    explicit NamedOnly(bool on) { testhooks::setNamedStagingOnly(on); }
    ~NamedOnly() { testhooks::setNamedStagingOnly(false); }
};

// A child process stages a file over target, writes into it and is killed
// before it publishes.
void killedWhileWriting(const QString &target)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StagedFile file;
        if (file.create(target) != 0 || ::write(file.fd(), "partial", 7) != 7)
            ::_exit(1);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

TEST(StagedFile, TheDataTakesTheNameOnlyWhenPublishedAndAWriterCanOpenItByPath)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const NamedOnly mode(named);
        QTemporaryDir dir;
        const QString target = dir.filePath(u"song.wav"_s);
        QFile::copy(u"/dev/null"_s, target);
        StagedFile file;
        ASSERT_EQ(file.create(target), 0);
        EXPECT_EQ(file.isNamed(), named);
        // An encoder opens the file by its path and truncates it.
        std::FILE *writer = std::fopen(file.writerPath().constData(), "wb");
        ASSERT_NE(writer, nullptr);
        std::fputs("new", writer);
        ASSERT_EQ(std::fclose(writer), 0);
        EXPECT_EQ(readAll(target), "");
        EXPECT_EQ(entriesOf(dir.path()).size(), named ? 2 : 1);
        ASSERT_EQ(file.sync(0640), 0);
        ASSERT_EQ(file.publish(), 0);
        EXPECT_EQ(file.syncFolder(), 0);
        EXPECT_EQ(readAll(target), "new");
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entriesOf(dir.path()), QStringList{u"song.wav"_s});
    }
}

TEST(StagedFile, AKilledWriterLeavesNothingOrWhatTheNextStartRemoves)
{
    // Unnamed: the kernel frees the file with the process.
    {
        QTemporaryDir dir;
        killedWhileWriting(dir.filePath(u"out.mp3"_s));
        EXPECT_EQ(entriesOf(dir.path()), QStringList{});
    }
    // Named (a file system without unnamed files): the journal in the data
    // folder lists it, and the next start removes it and the journal.
    QTemporaryDir data, music;
    const NamedOnly mode(true);
    setStagingJournalFolder(data.path());
    QFile::copy(u"/dev/null"_s, music.filePath(u"keep.txt"_s));
    killedWhileWriting(music.filePath(u"out.mp3"_s));
    ASSERT_EQ(entriesOf(music.path()).size(), 2) << entriesOf(music.path()).join(u' ').toStdString();
    EXPECT_EQ(entriesOf(data.path()).size(), 1);

    // The killed writer's file and journal go; a live writer's are left
    // alone, whether it is this process or another one.
    StagedFile own;
    ASSERT_EQ(own.create(music.filePath(u"own.mp3"_s)), 0);
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        setStagingJournalFolder(data.path()); // a journal of its own
        StagedFile file;
        char c = 0;
        const bool ok = file.create(music.filePath(u"other.mp3"_s)) == 0 && ::write(fromChild[1], "r", 1) == 1
                     && ::read(toChild[0], &c, 1) == 0;
        file.discard();
        setStagingJournalFolder(QString());
        ::_exit(ok ? 0 : 1);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char c = 0;
    ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
    EXPECT_EQ(entriesOf(music.path()).size(), 4); // keep, killed, own, other's
    EXPECT_EQ(removeAbandonedStagedFiles(data.path()), 1);
    EXPECT_EQ(entriesOf(music.path()).size(), 3);
    ::close(toChild[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(fromChild[0]);
    own.discard();
    EXPECT_EQ(entriesOf(music.path()), QStringList{u"keep.txt"_s});
    setStagingJournalFolder(QString());
    EXPECT_EQ(entriesOf(data.path()), QStringList{});
}
