#include "StoppedServer.h"

#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace loopdeck::test {

StoppedServer::StoppedServer(const QString &name)
{
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (m_socket < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_socket, 0) != 0)
        return;
    for (int i = 0; i < 64; ++i) {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(client);
            m_full = true;
            return;
        }
        m_queued.push_back(client);
    }
}

StoppedServer::~StoppedServer()
{
    for (const int client : m_queued)
        ::close(client);
    if (m_socket >= 0)
        ::close(m_socket);
}

} // namespace loopdeck::test
