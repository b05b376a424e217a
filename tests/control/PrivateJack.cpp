#include "PrivateJack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <RtMidi.h>

#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace loopdeck::testjack {

namespace {

void noteFailure(RtMidiError::Type, const std::string &, void *failed) { *static_cast<bool *>(failed) = true; }

bool reachable()
{
    try {
        RtMidiIn probe(RtMidi::UNIX_JACK, "probe");
        bool failed = false;
        probe.setErrorCallback(noteFailure, &failed);
        probe.getPortCount();
        return !failed;
    } catch (const RtMidiError &) {
        return false;
    }
}

} // namespace

PrivateJack::PrivateJack()
    : m_name(u"loopdeck-test-%1"_s.arg(QCoreApplication::applicationPid()))
{
}

PrivateJack::~PrivateJack() { stop(); }

bool PrivateJack::start(QString *why)
{
    const QString jackd = QStandardPaths::findExecutable(u"jackd"_s);
    if (jackd.isEmpty()) {
        *why = u"jackd is not installed (Debian: jackd2)"_s;
        return false;
    }
    qputenv("JACK_DEFAULT_SERVER", m_name.toUtf8());
    qputenv("JACK_NO_START_SERVER", "1");
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // No real-time scheduling (a test has no right to it); a short period.
    m_server->start(jackd, {u"--no-realtime"_s, u"-n"_s, m_name, u"-d"_s, u"dummy"_s, u"-r"_s, u"48000"_s, u"-p"_s, u"128"_s});
    if (!m_server->waitForStarted(5000)) {
        *why = u"jackd did not start: "_s + m_server->errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!reachable()) {
        if (m_server->state() != QProcess::Running || waited.elapsed() > 10000) {
            *why = u"jackd did not come up: "_s + QString::fromLocal8Bit(m_server->readAll());
            stop();
            return false;
        }
        QThread::msleep(50); // polling a server that is starting, bounded above
    }
    return true;
}

void PrivateJack::stop()
{
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
    m_server.reset();
}

} // namespace loopdeck::testjack
