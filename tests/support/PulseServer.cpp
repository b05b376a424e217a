/*
 * Runs a private PulseAudio server with a null sink, so tests can play sound and record it without
 * a card. start() writes the configuration into a temporary folder, launches the server, points
 * this process's environment at it and loads the sink. A silent player keeps that sink running,
 * and recordings are taken from its monitor into a file that stopRecording() reads back. The
 * server and the tools share the settings from environment(), and m_sinkModule holds the loaded
 * sink's index, or -1 for none. start() has to succeed before a sink can be loaded or a recording
 * made.
 */
#include "PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

namespace loopdeck::test {

namespace {

// Replaces what the file held; a failed open and a short write both give false.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Has to be called before start(), because the modifier runs in the child between fork and exec.
// Linux ties the signal to the thread that forked, so that thread must outlive the process.
void dieWithParent(QProcess &process)
{
    // A test that crashes or is killed by CTest's timeout takes its servers along.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

PulseServer::PulseServer() = default;

// The recorder goes first, while its server is still up; stop() ends only the keeper and the
// server.
PulseServer::~PulseServer()
{
    if (m_recorder.state() != QProcess::NotRunning)
        killAndWait(m_recorder);
    stop();
}

// An empty string means all four programs were found in PATH; otherwise the text names each absent
// one.
QString PulseServer::missingTools()
{
    QStringList missing;
    for (const char *tool : {"pulseaudio", "pactl", "parec", "pacat"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    if (!missing.isEmpty())
        return QStringLiteral("not installed: %1 (scripts/setup installs pulseaudio and pulseaudio-utils)")
            .arg(missing.join(u", "_s));
    return {};
}

QString PulseServer::runtimeFolder() const
{
    return m_root.filePath(QStringLiteral("run"));
}

// Starts from the system environment and overrides what would lead to a desktop's server. The
// socket in PULSE_SERVER must stay the same path that start() writes into the server script, or
// clients find nothing there.
QProcessEnvironment PulseServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString run = runtimeFolder();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), run + u"/pulse"_s);
    env.insert(QStringLiteral("PULSE_SERVER"), u"unix:"_s + run + u"/pulse/native"_s);
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_root.filePath(QStringLiteral("client.conf")));
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    // The private HOME's .asoundrc, not a desktop's: no other config may route
    // "default" elsewhere.
    env.remove(QStringLiteral("ALSA_CONFIG_PATH"));
    env.remove(QStringLiteral("PULSE_SINK"));
    // No session bus: the server would try to reach (or launch) one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    return env;
}

// The order matters: the files must exist before the server reads them, and the server must answer
// pactl before the sink can be loaded. On failure m_error says why, and a server that was already
// launched is stopped again.
bool PulseServer::start()
{
    if (!m_root.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString run = runtimeFolder();
    const QString home = m_root.filePath(QStringLiteral("home"));
    QDir().mkpath(run + u"/pulse"_s);
    QDir().mkpath(home);
    // Owner-only access (mode 0700), which the XDG rules demand of a runtime folder.
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(run + u"/pulse"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A desktop's ALSA: "default" is the sound server.
    const QByteArray asoundrc = "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    // Clients never start a server of their own (one with the system's
    // configuration) when this one is gone.
    const QByteArray clientConf = "autospawn = no\n";
    const QString script = m_root.filePath(QStringLiteral("server.pa"));
    // With -n the server skips its default script, so this one line is all it loads at startup;
    // the sink follows through loadSink(). Anonymous access spares the clients an authentication
    // cookie.
    const QByteArray scriptText = "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                  + QFile::encodeName(run) + "/pulse/native\n";
    if (!writeText(home + u"/.asoundrc"_s, asoundrc) || !writeText(m_root.filePath(QStringLiteral("client.conf")), clientConf)
        || !writeText(script, scriptText)) {
        m_error = QStringLiteral("cannot write the server's files in %1").arg(m_root.path());
        return false;
    }

    const QProcessEnvironment env = environment();
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(m_root.filePath(QStringLiteral("server.log")));
    dieWithParent(m_server);
    // Staying in the foreground keeps the server a direct child, so m_server's state and signals
    // apply to it. The idle time of -1 stops it from quitting while no client is connected.
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disallow-exit=no"), QStringLiteral("--log-target=stderr")});
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start: %1").arg(m_server.errorString());
        return false;
    }
    // This process's own output (PortAudio, ALSA's pulse plugin) goes there too.
    for (const QString &key : env.keys())
        qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
    // Copying the keys above can only set variables, so the two that environment() leaves out are
    // removed here separately.
    qunsetenv("ALSA_CONFIG_PATH");
    qunsetenv("PULSE_SINK");

    const QDeadlineTimer deadline(10000);
    // A started process may not have its socket yet, so a successful pactl call is the proof that
    // it accepts clients. The loop gives up early if the server exits, and otherwise once a try
    // fails after the ten seconds.
    while (!pactl({QStringLiteral("info")})) {
        if (m_server.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(m_root.filePath(QStringLiteral("server.log")));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("pulseaudio did not come up: %1").arg(QString::fromLocal8Bit(log.readAll().right(2000)));
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    if (!loadSink()) {
        m_error = QStringLiteral("the null sink did not load");
        stop();
        return false;
    }
    return true;
}

bool PulseServer::running() const
{
    return m_server.state() != QProcess::NotRunning;
}

// Asks with SIGTERM first and turns to SIGKILL after five seconds. A process that is not running
// is left alone, so callers need not check.
void PulseServer::killAndWait(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The keeper is a client of the server and ends before it. The module index means nothing without
// its server, so it is reset and a later unloadSink() returns false.
void PulseServer::stop()
{
    killAndWait(m_keeper);
    killAndWait(m_server);
    m_sinkModule = -1;
}

// Empty optional for a program that did not start, ran out of time, crashed or returned a nonzero
// code. A program that succeeds without printing gives an empty string instead, so callers must
// test the optional and not the text.
std::optional<QString> PulseServer::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    dieWithParent(p);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

std::optional<QString> PulseServer::pactl(const QStringList &arguments) const
{
    return run(QStringLiteral("pactl"), arguments);
}

// Success means more than a loaded module: the sink is also the default and a stream is already
// playing into it. If a later step fails, m_sinkModule keeps the index, so unloadSink() can still
// remove the sink.
bool PulseServer::loadSink()
{
    const std::optional<QString> index = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                 u"sink_name="_s + QString::fromLatin1(kSink), u"rate="_s + QString::number(kRate),
                                 QStringLiteral("format=float32le"), QStringLiteral("channels=2"),
                                 QStringLiteral("channel_map=front-left,front-right")});
    bool ok = false;
    // pactl prints the new module's index, for example "23" and a newline, which becomes 23.
    // Without output toInt() does not run and ok stays false.
    m_sinkModule = index ? index->trimmed().toInt(&ok) : -1;
    if (!ok) {
        m_sinkModule = -1;
        return false;
    }
    if (!pactl({QStringLiteral("set-default-sink"), QString::fromLatin1(kSink)}))
        return false;
    // Silence played into the sink all along, with a card's small latency: a
    // null sink that only starts running when a player connects first renders
    // two seconds ahead (it has no latency asked of it yet), and the player
    // would wait that long for its first request. A card's sink does not.
    killAndWait(m_keeper);
    m_keeper.setProcessEnvironment(environment());
    // An endless supply of zero bytes, which read as float samples are 0.0, that is silence.
    m_keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
    m_keeper.setStandardOutputFile(QProcess::nullDevice());
    m_keeper.setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(m_keeper);
    m_keeper.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), u"--device="_s + QString::fromLatin1(kSink),
                    QStringLiteral("--format=float32le"), u"--rate="_s + QString::number(kRate),
                    QStringLiteral("--channels=2"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!m_keeper.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const std::optional<QString> inputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        // pactl prints a line for each playing stream, so empty output means the keeper has not
        // connected yet.
        if (inputs && !inputs->trimmed().isEmpty())
            return true;
        QThread::msleep(20);
    }
    return false;
}

// False when no sink is loaded. The index is forgotten even if pactl fails, so a second call does
// not try the same module again. The keeper has no sink left to play into and ends too; loadSink()
// starts a new one.
bool PulseServer::unloadSink()
{
    if (m_sinkModule < 0)
        return false;
    const bool ok = pactl({QStringLiteral("unload-module"), QString::number(m_sinkModule)}).has_value();
    m_sinkModule = -1;
    killAndWait(m_keeper);
    return ok;
}

bool PulseServer::startRecording()
{
    killAndWait(m_recorder); // one whose sink went away ended by itself
    m_recorder.setProcessEnvironment(environment());
    // Opened in QProcess's default truncating mode, so each recording replaces the one before.
    m_recorder.setStandardOutputFile(m_root.filePath(QStringLiteral("recording.raw")));
    m_recorder.setStandardErrorFile(m_root.filePath(QStringLiteral("parec.log")));
    dieWithParent(m_recorder);
    m_recorder.start(QStringLiteral("parec"),
                     {u"--device="_s + QString::fromLatin1(kSink) + u".monitor"_s, QStringLiteral("--format=float32le"),
                      u"--rate="_s + QString::number(kRate), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=20")});
    if (!m_recorder.waitForStarted(5000))
        return false;
    // Recording once the stream is connected: the monitor then records from now.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const std::optional<QString> outputs =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        if (outputs && !outputs->trimmed().isEmpty())
            return true;
        // A recorder that has already exited will not connect, so there is no point in waiting out
        // the deadline.
        if (m_recorder.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return false;
}

// The recorder is ended before the file is read, so the file is no longer growing. An unreadable
// file gives an empty vector, the same as a recording without sound data.
std::vector<float> PulseServer::stopRecording()
{
    killAndWait(m_recorder);
    QFile f(m_root.filePath(QStringLiteral("recording.raw")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Keeps whole stereo frames only, since the recorder can be stopped in the middle of one: 30
    // bytes are 7 floats, rounded down to 6, or 3 frames, and the last 6 bytes are dropped.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float) / 2 * 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace loopdeck::test
