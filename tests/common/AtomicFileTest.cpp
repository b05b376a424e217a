/*
 * Checks that saving a file survives failures, that one owner at a time holds a data folder, and
 * that changed state gets saved once it settles. The file tests make a chosen step fail through a
 * hook, or set a real kernel limit, and then look at what is left in a temporary folder. The lock
 * tests use a second lock object or a forked child as the rival owner. The saver is driven by
 * calling its check by hand, so its waiting is counted in calls and not in time.
 */
#include "common/AtomicFile.h"
#include "common/AutoSaver.h"
#include "common/DataFolder.h"
#include "common/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace loopdeck;
using namespace loopdeck::testhooks;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as "<missing>", so it is not mistaken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// lstat looks at a link itself and not at its target. A failure gives 0, which matches none of the
// modes expected below.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Clears the fault hook however the test ends.
struct FaultHook
{
    explicit FaultHook(FileFaultHook hook) { setFileFaultHook(std::move(hook)); }
    ~FaultHook() { setFileFaultHook({}); }
};

} // namespace

TEST(AtomicFile, AFailingStepLeavesTheOldFileAndNoTemporaryFile)
{
    struct Case
    {
        FileStep step;
        int error;
    };
    const Case cases[] = {{FileStep::Create, EACCES}, {FileStep::Write, ENOSPC}, {FileStep::Sync, EIO},
                          {FileStep::Rename, EROFS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.step));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"settings.dat"_s);
        ASSERT_TRUE(writeFileAtomically(path, "old"));
        QString why;
        {
            // A returned error number makes that step fail, and 0 lets it go on. The block ends
            // the hook before the results are read.
            FaultHook hook([&](FileStep step, const QString &) { return step == c.step ? c.error : 0; });
            EXPECT_FALSE(writeFileAtomically(path, QByteArray(100000, 'n'), &why));
        }
        EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(c.error)))) << why.toStdString();
        EXPECT_EQ(readAll(path), "old");
        // Hidden files are listed too, because a temporary name may start with a dot.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"settings.dat"_s});
    }
}

// The folder is synced after the rename, so here false comes with the new content already in
// place. A caller cannot take false to mean that the old file is still there.
TEST(AtomicFile, AFailedFolderSyncIsReportedAfterTheNewFileIsInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    QString why;
    FaultHook hook([](FileStep step, const QString &) { return step == FileStep::FolderSync ? EIO : 0; });
    EXPECT_FALSE(writeFileAtomically(path, "new", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readAll(path), "new");
}

TEST(AtomicFile, ASizeLimitFailsTheWriteInsteadOfKillingTheProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"recentfiles.txt"_s);
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child because it would otherwise hold for the rest of the test
    // process. The child answers by exit code, and _exit skips destructors, so its copy of dir
    // does not delete the folder the parent still has to check.
    if (child == 0) {
        // What the program does at start, then a real kernel limit: 4 KiB per file.
        ignoreFileSizeSignal();
        // Past this limit the kernel sends SIGXFSZ, which kills a process by default. With the
        // signal ignored the write fails with EFBIG instead, and the message must say so.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString why;
        const bool written = writeFileAtomically(path, QByteArray(100000, 'n'), &why);
        const bool told = why.contains(QString::fromLocal8Bit(std::strerror(EFBIG)));
        ::_exit(!written && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FilesAndTheFoldersMadeForThemArePrivate)
{
    QTemporaryDir dir;
    // A fixed umask makes the result independent of the user's own: plain creation would give 0644
    // and 0755. It is put back before the assertions, since a failed ASSERT leaves the test at
    // once.
    const mode_t mask = ::umask(022);
    const QString path = dir.filePath(u"new/markers/123"_s);
    const bool written = writeFileAtomically(path, "1\r\n");
    DataFolder data(dir.filePath(u"data"_s));
    const bool created = data.create();
    ::umask(mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.filePath(u"new/markers"_s)), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(u"new"_s)), 0700u);
    ASSERT_TRUE(created);
    for (const QString &folder : {data.path(), data.cacheFolder(), data.markersFolder()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
}

TEST(AtomicFile, OnlyOurTemporaryFilesAreRemovedAtStart)
{
    QTemporaryDir dir;
    DataFolder data(dir.filePath(u"data"_s));
    ASSERT_TRUE(data.create());
    // Two shapes count as stale: a data file's name, a dot and six letters or digits, or a dot,
    // such a name, ".tmp-" and six more.
    const QStringList stale = {data.filePath(u".settings.dat.tmp-a1B2c3"_s), data.filePath(u"presets.dat.Xy12Zw"_s),
                               data.filePath(u"recentdirs.txt.abcdef"_s), data.markersFolder() + u"3338500795.q1W2e3"_s,
                               data.cacheFolder() + u"_6514249.AAAAAA"_s, data.cacheFolder() + u".42.tmp-zzzzzz"_s};
    // These come close to the stale shapes: song.mp3.abcdef has the six-letter ending on a foreign
    // name, .owner has five letters, and notes.tmp-abcdef lacks the leading dot.
    const QStringList kept = {data.filePath(u"settings.dat"_s), data.filePath(u"song.mp3.abcdef"_s),
                              data.markersFolder() + u"3338500795"_s, data.markersFolder() + u"3338500795.owner"_s,
                              data.markersFolder() + u"3338500795.bad.1"_s, data.filePath(u"notes.tmp-abcdef"_s)};
    for (const QString &p : stale + kept) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
    }
    EXPECT_EQ(data.removeStaleTemporaryFiles(), int(stale.size()));
    for (const QString &p : stale)
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
    for (const QString &p : kept)
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
}

// With kKeptAside at 3, for example, five rounds leave 5 in ".bad", 4 in ".bad.1" and 3 in
// ".bad.2"; 1 and 2 are gone and ".bad.3" does not exist.
TEST(AtomicFile, KeptAsideCopiesAreNumberedAndAFewKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    for (int i = 1; i <= kKeptAside + 2; ++i) {
        ASSERT_TRUE(writeFileAtomically(path, QByteArray::number(i)));
        // Odd rounds copy and even rounds move, so both ways have to share one numbering. After a
        // copy the original must still be there.
        const bool move = i % 2 == 0;
        EXPECT_EQ(keepAside(path, move), path + u".bad"_s);
        EXPECT_EQ(QFileInfo::exists(path), !move);
    }
    // The newest is ".bad", the older ones count up; the two oldest are gone.
    EXPECT_EQ(readAll(path + u".bad"_s), QByteArray::number(kKeptAside + 2));
    for (int i = 1; i < kKeptAside; ++i)
        EXPECT_EQ(readAll(path + u".bad."_s + QString::number(i)), QByteArray::number(kKeptAside + 2 - i));
    EXPECT_FALSE(QFileInfo::exists(path + u".bad."_s + QString::number(kKeptAside)));
}

TEST(AtomicFile, APrivateFolderInASharedPlaceIsRefusedUnlessItIsOurs)
{
    QTemporaryDir dir;
    const QString mine = dir.filePath(u"loopdeck-1"_s);
    EXPECT_TRUE(claimPrivateFolder(mine));
    EXPECT_EQ(modeOf(mine), 0700u);
    EXPECT_TRUE(claimPrivateFolder(mine)) << "an existing one of ours is taken again";

    const QString open = dir.filePath(u"open"_s);
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0700), 0);
    // The umask cuts the mode given to mkdir but not the one given to chmod, so the folder is 0755
    // under any umask.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    QString why;
    EXPECT_FALSE(claimPrivateFolder(open, &why));
    EXPECT_FALSE(why.isEmpty());

    const QString link = dir.filePath(u"link"_s);
    // The link leads to the folder accepted above, so being a link is the one thing that can get
    // it refused.
    ASSERT_TRUE(QFile::link(mine, link));
    EXPECT_FALSE(claimPrivateFolder(link)) << "a link planted in its place is refused";

    const QString file = dir.filePath(u"file"_s);
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(claimPrivateFolder(file));
}

// Both locks live in one process and must still shut each other out, which a lock owned by the
// process, such as a plain fcntl record lock, would not do. Destroying the first one releases it.
TEST(DataFolderLock, OnePlayerOwnsAFolderUntilItLetsGo)
{
    QTemporaryDir dir;
    auto first = std::make_unique<DataFolderLock>(dir.path());
    EXPECT_TRUE(first->acquire());
    DataFolderLock second(dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isOwner());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

// What a crash between creating the lock file and filling it leaves, or any
// other content: the kernel's lock decides, never the file's text.
TEST(DataFolderLock, ALockFileNobodyHoldsIsTakenWhateverItHolds)
{
    // The zero bytes need an explicit length, or the array would end before the first of them.
    const QList<QByteArray> contents = {QByteArray(), QByteArray("\0\0\0", 3), QByteArray("garbage\n\xff"),
                                        QByteArray("1\nlocalhost\nloopdeck\n")};
    for (const QByteArray &content : contents) {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"loopdeck.lock"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_FALSE(DataFolderLock::isHeldElsewhere(dir.path()));
        DataFolderLock lock(dir.path());
        EXPECT_TRUE(lock.acquire()) << content.toHex().constData() << ": " << lock.failure().toStdString();
        EXPECT_EQ(lock.refusal(), DataFolderLock::Refusal::None);
        EXPECT_TRUE(DataFolderLock::isHeldElsewhere(dir.path())) << "another open sees it held";
    }
}

TEST(DataFolderLock, AKilledOwnerHoldsNothing)
{
    QTemporaryDir dir;
    // The pipe tells the parent when the child has tried for the lock; without it the parent could
    // ask too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child sleeps with the lock held until it is killed, so no destructor runs and the
    // release is left to the kernel.
    if (child == 0) {
        DataFolderLock mine(dir.path());
        const char byte = mine.acquire() ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(byte, 'y');

    DataFolderLock lock(dir.path());
    EXPECT_TRUE(DataFolderLock::isHeldElsewhere(dir.path()));
    EXPECT_FALSE(lock.acquire());
    EXPECT_EQ(lock.refusal(), DataFolderLock::Refusal::HeldByOther);
    EXPECT_TRUE(lock.failure().contains(lock.lockFilePath())) << lock.failure().toStdString();

    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone and its files are closed before the lock is
    // asked for again.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The dead owner's file is still there, with its process id in it.
    EXPECT_TRUE(QFileInfo::exists(lock.lockFilePath()));
    EXPECT_FALSE(DataFolderLock::isHeldElsewhere(dir.path()));
    EXPECT_TRUE(lock.acquire());
}

// A folder in the lock file's place makes the open fail with EISDIR. That must be reported as
// Failed with the reason, not as HeldByOther, and nobody counts as holding the lock.
TEST(DataFolderLock, ALockFileThatCannotBeOpenedIsToldAsSuchNotAsAnotherWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"loopdeck.lock"_s));
    DataFolderLock lock(dir.path());
    EXPECT_FALSE(lock.acquire());
    EXPECT_EQ(lock.refusal(), DataFolderLock::Refusal::Failed);
    EXPECT_TRUE(lock.failure().contains(lock.lockFilePath())) << lock.failure().toStdString();
    EXPECT_TRUE(lock.failure().contains(QString::fromLocal8Bit(std::strerror(EISDIR))))
        << lock.failure().toStdString();
    EXPECT_FALSE(DataFolderLock::isHeldElsewhere(dir.path()));
}

TEST(AutoSaver, WritesOnceAChangeHasSettledAndRetriesAFailedWrite)
{
    QByteArray state = "a";
    QList<QByteArray> written;
    bool failing = false;
    AutoSaver saver;
    // The first function reads the state and the second writes it, returning false when the write
    // failed. The state at this point is the baseline, so the first check finds nothing to write.
    saver.add([&] { return state; },
              [&] {
                  if (failing)
                      return false;
                  written.append(state);
                  return true;
              });
    saver.check();
    EXPECT_TRUE(written.isEmpty()) << "nothing changed";

    state = "b";
    saver.check(); // seen changing
    EXPECT_TRUE(written.isEmpty());
    saver.check(); // settled
    EXPECT_EQ(written, QList<QByteArray>{"b"});
    saver.check();
    EXPECT_EQ(written.size(), 1) << "written once";

    // A state that keeps changing is still written after a bounded wait.
    for (int i = 0; i < AutoSaver::kMaxWaitChecks; ++i) {
        // The state differs at each check and so does not settle; the saver must write once within
        // kMaxWaitChecks checks all the same.
        state = QByteArray::number(i);
        saver.check();
    }
    EXPECT_EQ(written.size(), 2);

    failing = true;
    // The first check sees the change and the second tries to write and fails, so the change has
    // to stay pending.
    state = "c";
    saver.check();
    saver.check();
    EXPECT_EQ(written.size(), 2);
    failing = false;
    saver.check(); // the failed write is tried again
    EXPECT_EQ(written.last(), "c");

    state = "d";
    // Takes "d" as already written. The two checks that follow would be enough to write a settled
    // change.
    saver.markAllWritten();
    saver.check();
    saver.check();
    EXPECT_EQ(written.last(), "c") << "what the close wrote is not written again";
}
