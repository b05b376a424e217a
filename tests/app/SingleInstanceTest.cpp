#include "app/SingleInstance.h"
#include "common/PathCodec.h"
#include "common/DataFolderLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include "StoppedServer.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 10000;

QByteArray frame(const QByteArray &body)
{
    char header[4];
    qToBigEndian<quint32>(quint32(body.size()), header);
    return QByteArray(header, 4) + body;
}

// Each test gets its own socket in its own folder, so the tests neither meet
// a player the user is running nor one another.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_name = m_dir.filePath(u"s"_s);
    }

    void TearDown() override
    {
        for (auto &process : m_processes) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }

    QProcess *startProbe(const QStringList &arguments, const QString &workingDirectory = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(SINGLE_INSTANCE_PROBE));
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!workingDirectory.isEmpty())
            process->setWorkingDirectory(workingDirectory);
        process->start();
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The next line the probe printed, or nothing when none came in time.
    static std::optional<QString> nextLine(QProcess *process, int timeoutMs = kWaitMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!process->canReadLine()) {
            if (deadline.hasExpired() || !process->waitForReadyRead(int(deadline.remainingTime())))
                return std::nullopt;
        }
        QByteArray line = process->readLine();
        line.chop(1);
        return decodePath(line);
    }

    QProcess *startListener(const QString &mode = u"listen"_s)
    {
        QProcess *listener = startProbe({mode, m_name});
        EXPECT_EQ(nextLine(listener), std::optional<QString>(u"ready"_s));
        return listener;
    }

    // waitForFinished() alone answers false for a process that already ended.
    static bool finished(QProcess *process)
    {
        return process->state() == QProcess::NotRunning || process->waitForFinished(kWaitMs);
    }

    // Runs a second start; its exit code (1: handed over, 0: became primary).
    int send(const QStringList &pathArgument, const QString &workingDirectory = {})
    {
        QProcess *sender = startProbe(QStringList{u"send"_s, m_name} + pathArgument, workingDirectory);
        if (!finished(sender) || sender->exitStatus() != QProcess::NormalExit)
            return -1;
        return sender->exitCode();
    }

    // Sends raw bytes the way a foreign client might; what the primary answered
    // before it closed the connection.
    QByteArray sendRaw(const QByteArray &bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (!socket.waitForConnected(kWaitMs))
            return "not connected";
        socket.write(bytes);
        socket.waitForBytesWritten(kWaitMs);
        const QDeadlineTimer deadline(kWaitMs);
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
            socket.waitForReadyRead(int(deadline.remainingTime()));
        if (socket.state() != QLocalSocket::UnconnectedState)
            return "still connected";
        return socket.readAll();
    }

    QTemporaryDir m_dir;
    QString m_name;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsPathToThePrimary)
{
    const QString work = m_dir.filePath(u"work"_s);
    ASSERT_TRUE(QDir().mkpath(work));
    const QString canonicalWork = QFileInfo(work).canonicalFilePath();

    struct Case
    {
        const char *what;
        QStringList argument;
        QString workingDirectory;
        QString received;
    };
    const Case cases[] = {
        {"non-Latin absolute path", {u"/tmp/Проба 曲.mp3"_s}, {}, u"/tmp/Проба 曲.mp3"_s},
        {"no path: come forward", {}, {}, QString()},
        {"relative to the sender's folder", {u"sub/Song.mp3"_s}, work, canonicalWork + u"/sub/Song.mp3"_s},
        {"path with a line break: come forward", {u"/tmp/a\nb.mp3"_s}, {}, QString()},
    };

    QProcess *listener = startListener();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.argument, c.workingDirectory), 1);
        EXPECT_EQ(nextLine(listener), std::optional<QString>(c.received));
    }
}

// The primary's user may take minutes over a question before the path is
// handled; the second start must be gone long before, and a further start
// during that question must be taken too, never become a second player.
TEST_F(SingleInstanceTest, SenderLeavesOnceAcknowledgedWhateverThePrimaryThenDoes)
{
    const QString release = m_dir.filePath(u"release"_s);
    QProcess *slow = startProbe({u"slow"_s, m_name, release});
    ASSERT_EQ(nextLine(slow), std::optional<QString>(u"ready"_s));

    EXPECT_EQ(send({u"/tmp/first.mp3"_s}), 1);
    EXPECT_EQ(nextLine(slow), std::optional<QString>(u"handling /tmp/first.mp3"_s));
    EXPECT_EQ(send({u"/tmp/second.mp3"_s}), 1) << "a start while the first is still being handled";
    EXPECT_EQ(nextLine(slow), std::optional<QString>(u"handling /tmp/second.mp3"_s));
    EXPECT_EQ(nextLine(slow, 100), std::nullopt) << "nothing handled before the release";

    QFile file(release);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(nextLine(slow), std::optional<QString>(u"/tmp/second.mp3"_s));
    EXPECT_EQ(nextLine(slow), std::optional<QString>(u"/tmp/first.mp3"_s));
    EXPECT_EQ(slow->state(), QProcess::Running);
}

// Someone holds the name and accepts connections but never acknowledges (a
// primary frozen in a system call): the start gives up instead of becoming a
// second player beside it.
TEST_F(SingleInstanceTest, ListenerThatNeverAnswersKeepsTheStartOut)
{
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(m_name));
    EXPECT_EQ(send({u"/tmp/a.mp3"_s}), 3);
}

TEST(SingleInstanceName, OnePrimaryPerDataFolder)
{
    const QString base = u"/run/user/1/loopdeck.instance"_s;
    const QString home = SingleInstance::serverNameFor(base, u"/home/u/.local/share/Loopdeck"_s);
    EXPECT_TRUE(home.startsWith(base));
    EXPECT_EQ(SingleInstance::serverNameFor(base, u"/home/u/.local/share/Loopdeck/"_s), home);
    EXPECT_EQ(SingleInstance::serverNameFor(base, u"/home/u/.local/share/x/../Loopdeck"_s), home);
    EXPECT_NE(SingleInstance::serverNameFor(base, u"/tmp/other"_s), home);
}

TEST_F(SingleInstanceTest, FirstStartBecomesPrimary)
{
    EXPECT_EQ(send({u"/tmp/a.mp3"_s}), 0);

    // The socket went away with that process, so a later start is primary too.
    EXPECT_EQ(send({u"/tmp/a.mp3"_s}), 0);
}

TEST_F(SingleInstanceTest, RefusedMessagesAreDroppedAndLaterClientsStillServed)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"over the size bound", frame('/' + QByteArray(SingleInstance::kMaxMessageBytes, 'a'))},
        {"well over 64 KB, all of it sent", frame('/' + QByteArray(100 * 1024, 'a'))},
        {"length claims more than the bound", QByteArray("\x7f\xff\xff\xff/tmp/a.mp3", 14)},
        {"NUL", frame(QByteArray("/tmp/a\0b.mp3", 12))},
        {"line feed", frame("/tmp/a\nb.mp3")},
        {"carriage return", frame("/tmp/a\rb.mp3")},
        {"relative path", frame("tmp/a.mp3")},
        {"resource path", frame(":/a.mp3")},
        {"byte order mark first", frame("\xef\xbb\xbf/tmp/a.mp3")},
    };

    QProcess *listener = startListener();
    int good = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sendRaw(c.bytes), QByteArray()) << "closed without an acknowledgement";

        // The next line must be the good message: the refused one was never delivered.
        const QString path = u"/tmp/good %1.mp3"_s.arg(++good);
        EXPECT_EQ(sendRaw(frame(path.toUtf8())), QByteArray(1, SingleInstance::kAcknowledge));
        EXPECT_EQ(nextLine(listener), std::optional<QString>(path));
    }
}

// A file whose name is not text (Latin-1 from an old archive) reaches the
// running player by its bytes, from a second start and from any client.
TEST_F(SingleInstanceTest, NamesThatAreNotTextArriveByTheirBytes)
{
    QProcess *listener = startListener();
    const QByteArray names[] = {"/tmp/caf\xe9.mp3", "/tmp/\xc0\xaf.mp3", "/tmp/\xed\xa0\x80.mp3", "/tmp/\xe6\x9b"};
    for (const QByteArray &bytes : names) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(sendRaw(frame(bytes)), QByteArray(1, SingleInstance::kAcknowledge));
        EXPECT_EQ(nextLine(listener), std::optional<QString>(decodePath(bytes)));
    }
    SingleInstance second(m_name);
    const QString cafe = decodePath("/tmp/caf\xe9.mp3");
    EXPECT_EQ(second.sendToRunning(cafe, kWaitMs), SingleInstance::HandOff::Delivered);
    EXPECT_EQ(nextLine(listener), std::optional<QString>(cafe));
}

// The socket's credentials name the user at the other end; here the other end
// is told to trust someone else, which is what a real stranger looks like.
TEST_F(SingleInstanceTest, AnotherUsersConnectionsAreRefusedBothWays)
{
    const unsigned stranger = unsigned(::geteuid()) + 1;

    QProcess *theirs = startListener(u"listen-for-other"_s);
    EXPECT_EQ(sendRaw(frame("/tmp/from-us.mp3")), QByteArray()) << "closed unanswered";
    EXPECT_EQ(nextLine(theirs, 200), std::nullopt) << "nothing handed to the stranger's player";
    theirs->kill();
    ASSERT_TRUE(finished(theirs));

    QProcess *ours = startListener();
    SingleInstance strangersStart(m_name);
    strangersStart.setTrustedUser(stranger);
    EXPECT_EQ(strangersStart.sendToRunning(u"/tmp/planted.mp3"_s, kWaitMs), SingleInstance::HandOff::NoPrimary)
        << "a path is never written to another user's socket";
    EXPECT_EQ(send({u"/tmp/after.mp3"_s}), 1);
    EXPECT_EQ(nextLine(ours), std::optional<QString>(u"/tmp/after.mp3"_s)) << "the next line is our own start";
}

TEST_F(SingleInstanceTest, TheSocketIsTheUsersAlone)
{
    SingleInstance primary(m_name);
    ASSERT_TRUE(primary.listen());
    const QFileInfo socket(m_name);
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.ownerId(), ::geteuid());
    const auto othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(socket.permissions() & othersMay, QFile::Permissions());
}

TEST_F(SingleInstanceTest, StalledClientsDoNotHoldUpOthersAndAreCutOff)
{
    QProcess *listener = startListener();

    // Four of them: a primary that waited on each in turn (2 s apiece) would
    // keep the next start past its own 5 s bound.
    QLocalSocket silent;
    QLocalSocket alsoSilent;
    QLocalSocket halfHeader;
    QLocalSocket halfBody;
    const auto stalled = {&silent, &alsoSilent, &halfHeader, &halfBody};
    for (QLocalSocket *socket : stalled) {
        socket->connectToServer(m_name);
        ASSERT_TRUE(socket->waitForConnected(kWaitMs));
    }
    halfHeader.write("\0\0", 2);
    halfBody.write(frame("/tmp/whole.mp3").left(9));
    halfHeader.waitForBytesWritten(kWaitMs);
    halfBody.waitForBytesWritten(kWaitMs);

    EXPECT_EQ(send({u"/tmp/after.mp3"_s}), 1);
    EXPECT_EQ(nextLine(listener), std::optional<QString>(u"/tmp/after.mp3"_s));

    for (QLocalSocket *socket : stalled) {
        EXPECT_TRUE(socket->state() == QLocalSocket::UnconnectedState || socket->waitForDisconnected(kWaitMs));
        EXPECT_EQ(socket->readAll(), QByteArray());
    }
    EXPECT_EQ(nextLine(listener, 200), std::nullopt) << "nothing from the stalled clients";
}

TEST_F(SingleInstanceTest, SocketOfAKilledPrimaryIsTakenOver)
{
    QProcess *killed = startListener();
    killed->kill();
    ASSERT_TRUE(finished(killed));
    ASSERT_TRUE(QFileInfo::exists(m_name)) << "the killed primary leaves its socket behind";

    QProcess *listener = startListener();
    EXPECT_EQ(send({u"/tmp/after.mp3"_s}), 1);
    EXPECT_EQ(nextLine(listener), std::optional<QString>(u"/tmp/after.mp3"_s));
}

TEST_F(SingleInstanceTest, LivePrimaryKeepsItsName)
{
    QProcess *first = startListener();

    // Each of these must see the live primary and give up, never take the name.
    std::vector<QProcess *> late;
    for (int i = 0; i < 3; ++i)
        late.push_back(startProbe({u"listen"_s, m_name}));
    for (QProcess *process : late) {
        ASSERT_TRUE(finished(process));
        EXPECT_EQ(process->exitCode(), 1);
        EXPECT_EQ(process->readAll(), QByteArray());
    }

    EXPECT_EQ(send({u"/tmp/x.mp3"_s}), 1);
    EXPECT_EQ(nextLine(first), std::optional<QString>(u"/tmp/x.mp3"_s));
}

// A stopped primary accepts nothing; once its queue is full a connection is
// refused as if nobody were there. Its data folder's lock still says it lives,
// so its name is never taken over.
TEST_F(SingleInstanceTest, AStoppedPrimaryWithAFullQueueKeepsItsName)
{
    QTemporaryDir data;
    DataFolderLock held(data.path());
    ASSERT_TRUE(held.acquire());

    const test::StoppedServer frozen(m_name);
    ASSERT_TRUE(frozen.full()) << "the queue never filled";

    SingleInstance start(m_name);
    start.setPrimaryAliveCheck([&] { return DataFolderLock::isHeldElsewhere(data.path()); });
    EXPECT_FALSE(start.listen()) << "a second primary beside a stopped one";
    EXPECT_TRUE(QFileInfo::exists(m_name)) << "the stopped primary's socket was removed";
    // The hand-off finds nobody; the caller must ask the lock too (the player does).
    EXPECT_EQ(start.sendToRunning(u"/tmp/x.mp3"_s, 300), SingleInstance::HandOff::NoPrimary);

}

TEST_F(SingleInstanceTest, SimultaneousStartsLeaveOnePrimary)
{
    std::vector<QProcess *> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(startProbe({u"listen"_s, m_name}));

    QProcess *primary = nullptr;
    int gaveUp = 0;
    for (QProcess *process : starts) {
        if (nextLine(process) == std::optional<QString>(u"ready"_s)) {
            EXPECT_EQ(primary, nullptr) << "a second primary";
            primary = process;
        } else {
            ASSERT_TRUE(finished(process));
            EXPECT_EQ(process->exitCode(), 1);
            ++gaveUp;
        }
    }
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(gaveUp, 3);

    EXPECT_EQ(send({u"/tmp/x.mp3"_s}), 1);
    EXPECT_EQ(nextLine(primary), std::optional<QString>(u"/tmp/x.mp3"_s));
}

TEST(SingleInstanceName, DefaultIsPrivateToTheUser)
{
    const QString name = SingleInstance::defaultServerName();
    ASSERT_TRUE(QDir::isAbsolutePath(name)) << qPrintable(name);
    const QFileInfo folder(QFileInfo(name).absolutePath());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    const auto othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(folder.permissions() & othersMay, QFile::Permissions()) << qPrintable(name);
}

TEST(SingleInstanceName, WithoutARuntimeFolderAPrivateFolderOrNoName)
{
    // No XDG_RUNTIME_DIR, and the temporary folder's runtime-<user> unusable (a
    // file in its place), so there is no runtime folder at all.
    QTemporaryDir tmp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    QFile blocker(tmp.filePath(u"runtime-"_s + QString::fromLocal8Bit(user->pw_name)));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString ours = tmp.filePath(u"loopdeck-%1"_s.arg(::geteuid()));
    const QString name = SingleInstance::defaultServerName();
    const auto othersMay = QFileInfo(ours).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup);
    // A folder of that name another user made first (here: one open to others).
    ::chmod(QFile::encodeName(ours).constData(), 0755);
    const QString refused = SingleInstance::defaultServerName();
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTmp);

    EXPECT_EQ(name, ours + u"/loopdeck.instance"_s);
    EXPECT_EQ(othersMay, QFile::Permissions());
    EXPECT_EQ(refused, QString()) << "never a name in a folder others can enter";
}

} // namespace
