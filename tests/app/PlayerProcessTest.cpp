// The real player as a process: how it ends on a signal, and how a start
// behaves beside a player that is stopped. Each case has its own data folder
// and its own runtime folder (where the instance socket lives), so it never
// meets a player the user runs, nor another case.
#include "app/SingleInstance.h"
#include "common/DataFolderLock.h"
#include "markers/MarkerStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include "SilentWav.h"

#include "StoppedServer.h"

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 30000;

class PlayerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(runtimeFolder()));
        QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        if (m_player.state() != QProcess::NotRunning) {
            m_player.kill();
            m_player.waitForFinished(kWaitMs);
        }
    }

    QString dataFolder() const { return m_dir.filePath(u"data"_s); }
    QString runtimeFolder() const { return m_dir.filePath(u"run"_s); }
    QString serverName() const
    {
        return SingleInstance::serverNameFor(QDir(runtimeFolder()).filePath(u"loopdeck.instance"_s), dataFolder());
    }

    void start(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder());
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s); // not the user's desktop
        m_player.setProcessEnvironment(env);
        m_player.setProgram(QStringLiteral(LOOPDECK_PLAYER));
        m_player.setArguments(QStringList{u"--audio"_s, u"null"_s, u"--data-dir"_s, dataFolder()} + arguments);
        m_player.start();
        ASSERT_TRUE(m_player.waitForStarted(kWaitMs));
    }

    // The player holds its data folder once its window exists; a signal from
    // then on waits until its event loop handles it.
    bool waitUntilPlayerOwnsTheFolder()
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            if (DataFolderLock::isHeldElsewhere(dataFolder()))
                return true;
            if (m_player.state() == QProcess::NotRunning)
                return false;
            m_player.waitForFinished(20);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_player;
};

} // namespace

// A logout or a shutdown sends SIGTERM or SIGHUP, Ctrl+C in a terminal SIGINT:
// each ends the player through its close, which writes the settings and the
// lists, and exits normally.
TEST_F(PlayerProcessTest, EachEndingSignalClosesThePlayerProperly)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        QDir(dataFolder()).removeRecursively();
        const QString song = m_dir.filePath(u"song.wav"_s);
        if (!QFileInfo::exists(song))
            writeSilentWav(song, 2.0);
        start({song});
        ASSERT_TRUE(waitUntilPlayerOwnsTheFolder());
        ASSERT_FALSE(QFileInfo::exists(dataFolder() + u"/settings.dat"_s)) << "written before the signal";

        ::kill(pid_t(m_player.processId()), signalNumber);
        ASSERT_TRUE(m_player.waitForFinished(kWaitMs));
        EXPECT_EQ(m_player.exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(m_player.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(dataFolder() + u"/settings.dat"_s));
        EXPECT_TRUE(QFileInfo::exists(dataFolder() + u"/recentfiles.txt"_s));
        EXPECT_FALSE(DataFolderLock::isHeldElsewhere(dataFolder()));
    }
}

// The next open offers markers kept at such an end; a signal that comes while
// that question is up ends the player all the same, and the copy stays for
// the open after.
TEST_F(PlayerProcessTest, AnEndingSignalWhileAQuestionIsUpLeavesAndKeepsTheRecoveryCopy)
{
    const QString song = writeSilentWav(m_dir.filePath(u"song.wav"_s), 2.0);
    const QString store = MarkerStore(dataFolder() + u"/markers"_s).pathFor(song, 88200 * 4);
    const QByteArray kept = "44100\x01kept\x01" "False\x01" "False\x01" "False\r\n";
    ASSERT_TRUE(QDir().mkpath(dataFolder() + u"/markers"_s));
    QFile copy(MarkerStore::recoveryPathOf(store));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(kept);
    copy.close();

    start({song});
    // The file is in the recent list once its open has begun; the question
    // comes within the same open, before any signal can be handled.
    const QDeadlineTimer deadline(kWaitMs);
    auto opened = [&] {
        QFile recent(dataFolder() + u"/recentfiles.txt"_s);
        return recent.open(QIODevice::ReadOnly) && recent.readAll().contains(QFile::encodeName(song));
    };
    while (!opened() && !deadline.hasExpired() && m_player.state() == QProcess::Running)
        m_player.waitForFinished(20);
    ASSERT_TRUE(opened());

    ::kill(pid_t(m_player.processId()), SIGTERM);
    ASSERT_TRUE(m_player.waitForFinished(kWaitMs)) << "the question kept the player";
    EXPECT_EQ(m_player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_player.exitCode(), 0);
    QFile after(MarkerStore::recoveryPathOf(store));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly)) << "the unanswered copy was dropped";
    EXPECT_EQ(after.readAll(), kept);
    EXPECT_TRUE(QFileInfo::exists(dataFolder() + u"/settings.dat"_s));
}

// A player that is stopped (SIGSTOP) accepts no connection; once its queue is
// full a connection is refused as if nobody were there. A start must still not
// become a second player while the folder's lock is held.
TEST_F(PlayerProcessTest, AStartBesideAStoppedPlayerWithAFullQueueLeaves)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    DataFolderLock stoppedPlayersLock(dataFolder());
    ASSERT_TRUE(stoppedPlayersLock.acquire());

    const test::StoppedServer stopped(serverName());
    ASSERT_TRUE(stopped.full()) << "the queue never filled";

    start({});
    const bool left = m_player.waitForFinished(kWaitMs);
    EXPECT_TRUE(left) << "the start became a second player";
    if (left) {
        EXPECT_EQ(m_player.exitCode(), 1);
        EXPECT_TRUE(m_player.readAllStandardError().contains("does not answer"));
    }
    EXPECT_TRUE(QFileInfo::exists(serverName())) << "the stopped player's socket was taken";

}
