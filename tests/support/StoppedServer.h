#pragma once

#include <QString>

#include <vector>

// A local socket at `name` that listens but never accepts, its queue filled
// with connections: what a player stopped by SIGSTOP looks like to a second
// start. Closes everything when it goes.
namespace loopdeck::test {

class StoppedServer
{
public:
    explicit StoppedServer(const QString &name);
    ~StoppedServer();
    StoppedServer(const StoppedServer &) = delete;
    StoppedServer &operator=(const StoppedServer &) = delete;

    // The socket listens and no further connection fits in its queue.
    bool full() const { return m_full; }

private:
    int m_socket = -1;
    std::vector<int> m_queued;
    bool m_full = false;
};

} // namespace loopdeck::test
