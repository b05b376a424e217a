// The player's exit status as its manual page gives it, from the real program.
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The code stays -1 unless the program ends by itself. No case expects -1, so a hang, a crash or a
// failed start fails the comparison.
struct PlayerRun
{
    int code = -1;
    QByteArray out, err;
};

PlayerRun runPlayer(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(LOOPDECK_APP), arguments);
    PlayerRun r;
    // Also false when the program could not be started. The wait after the kill collects the child
    // before the QProcess is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // After a crash exitCode() means nothing, so it is read only for a normal exit.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Each test its own runtime folder: no player the user runs is met.
class PlayerExitCode : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running. The offscreen platform lets the
    // player start without a display.
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }

    QTemporaryDir runtime, data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

} // namespace

TEST_F(PlayerExitCode, HelpVersionAndWrongCommandLines)
{
    struct Case
    {
        QStringList arguments;
        int code;
        const char *said; // on stdout for 0, on stderr otherwise
    };
    // The two -x cases belong together: alone it is an error with 2, but a --help after it still
    // wins and gives 0. A --data-dir at the end has no value left to take.
    const Case cases[] = {
        {{u"--help"_s}, 0, "Usage: loopdeck"},
        {{u"-h"_s}, 0, "Usage: loopdeck"},
        {{u"--version"_s}, 0, "loopdeck " LOOPDECK_VERSION},
        {{u"--data-dir"_s, data.path(), u"--help"_s}, 0, "Exit status"},
        {{u"--bogus"_s}, 2, "unknown option: --bogus"},
        {{u"-x"_s, u"--help"_s}, 0, "Usage: loopdeck"},
        {{u"-x"_s}, 2, "unknown option: -x"},
        {{u"--audio"_s, u"loud"_s}, 2, "unknown audio output"},
        {{u"--data-dir"_s}, 2, "needs a value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const PlayerRun r = runPlayer(c.arguments, environment);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE((c.code == 0 ? r.out : r.err).contains(c.said)) << r.out.toStdString() << r.err.toStdString();
        if (c.code == 0) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }
}

// Both players get the same runtime and data folders, so the second finds the first one running
// and leaves with 1.
TEST_F(PlayerExitCode, AHandOffExitsWithOne)
{
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(LOOPDECK_APP), {u"--data-dir"_s, data.path(), u"--audio"_s, u"null"_s});
    ASSERT_TRUE(first.waitForStarted());
    // The first player listens once its socket is in the runtime folder.
    const QDeadlineTimer deadline(60000);
    // A socket is no regular file, so QDir lists it only with the System flag. The loop also ends
    // when the first player dies or after 60 seconds; it looks every 10 ms.
    while (QDir(runtime.path()).entryList({u"loopdeck.instance*"_s}, QDir::System | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()
           && !deadline.hasExpired() && first.state() == QProcess::Running)
        ::usleep(10000);
    const PlayerRun second = runPlayer({u"--data-dir"_s, data.path(), u"--audio"_s, u"null"_s}, environment);
    // The first player would go on running, so it is killed once the second has its result.
    first.kill();
    first.waitForFinished();
    EXPECT_EQ(second.code, 1) << second.err.toStdString();
}
