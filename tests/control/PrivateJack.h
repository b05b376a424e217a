#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace loopdeck::testjack {

// A JACK server of the test's own: `jackd` with its dummy driver under a
// server name no one else uses (JACK_DEFAULT_SERVER is set for this process,
// and JACK_NO_START_SERVER keeps clients from starting one of their own), so it
// never meets a user's server. It is stopped when this object goes, and by the
// system when the test process dies (the server gets SIGKILL with its parent).
class PrivateJack
{
public:
    PrivateJack();
    ~PrivateJack();
    // Starts the server and waits until a client can reach it (10 s at most).
    // False, and why, when it cannot run here.
    bool start(QString *why);
    void stop();
    const QString &name() const { return m_name; }

private:
    QString m_name;
    std::unique_ptr<QProcess> m_server;
};

} // namespace loopdeck::testjack
