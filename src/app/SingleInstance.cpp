#include "app/SingleInstance.h"

#include "common/PathCodec.h"

#include "common/AtomicFile.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

constexpr qsizetype kHeaderBytes = 4;
// How long listen() waits for another start that is deciding at the same moment.
constexpr int kLockWaitMs = 3000;

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\x85' || c == u'\x2028'
        || c == u'\x2029';
}

// The user id of the process at the other end of the socket, or nothing when
// the system does not tell.
[[maybe_unused]] std::optional<unsigned> peerUser(const QLocalSocket &socket)
{
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return unsigned(credentials.uid);
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socket.socketDescriptor()), &uid, &gid) != 0)
        return std::nullopt;
    return unsigned(uid);
#else
    Q_UNUSED(socket);
    return std::nullopt;
#endif
}

unsigned effectiveUser()
{
#if defined(Q_OS_UNIX)
    return unsigned(::geteuid());
#else
    return 0;
#endif
}

void drop(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_trustedUser(effectiveUser())
{
}

bool SingleInstance::peerIsTrusted(const QLocalSocket &socket) const
{
    // The socket is already restricted to its owner, and the default name sits
    // in a folder only the user can enter; checking the peer's user id as well
    // keeps a socket planted by someone else (at a shared fallback name) from
    // receiving our paths or sending us theirs.
#if defined(Q_OS_UNIX)
    return peerUser(socket) == m_trustedUser;
#else
    Q_UNUSED(socket);
    return true;
#endif
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    // The runtime folder is the user's own (Qt makes sure it is owned by the
    // user and closed to others), so two users never share the name.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(u"loopdeck.instance"_s);
#if defined(Q_OS_UNIX)
    // Never a bare name in the shared temporary folder, where another user could
    // plant a socket first: a folder there that only this user may enter, or no
    // name at all (the player then starts without the single-instance check).
    const QString folder = QDir(QDir::tempPath()).filePath(u"loopdeck-%1"_s.arg(::geteuid()));
    if (!claimPrivateFolder(folder))
        return {};
    return QDir(folder).filePath(u"loopdeck.instance"_s);
#else
    return u"loopdeck-%1.instance"_s.arg(qEnvironmentVariable("USERNAME"));
#endif
}

QString SingleInstance::socketPath() const
{
    // The same rule QLocalServer follows on Unix: a bare name lives in the
    // temporary folder.
    if (QDir::isAbsolutePath(m_serverName))
        return m_serverName;
    return QDir(QDir::tempPath()).filePath(m_serverName);
}

bool SingleInstance::isListening() const
{
    return m_server != nullptr && m_server->isListening();
}

bool SingleInstance::anotherInstanceAnswers() const
{
    // A live primary accepts the connection at once (the kernel queues it even
    // while the primary is busy); a socket file whose owner was killed refuses it.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    const bool answered = probe.waitForConnected(kProbeTimeoutMs);
    probe.abort();
    return answered;
}

bool SingleInstance::listen()
{
    if (isListening())
        return true;

    // QLocalServer with socket options binds in a private folder and renames
    // the socket into place, which silently replaces a live primary's socket.
    // So whether someone is there is decided here, and the lock makes "look,
    // then listen" one step for two players started at the same moment.
    QLockFile decision(socketPath() + u".lock"_s);
    if (!decision.tryLock(kLockWaitMs))
        return false;

    if (anotherInstanceAnswers())
        return false;
    // Silent is not dead: never take the name of a primary that still lives.
    if (m_primaryAlive && m_primaryAlive())
        return false;

    // Nobody answers: whatever is left at the name belongs to an instance
    // that was killed.
    QLocalServer::removeServer(m_serverName);

    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    m_server = server;
    return true;
}

void SingleInstance::acceptPending()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsTrusted(*socket)) {
            drop(socket);
            continue;
        }
        // Never more than one whole message in memory per client.
        socket->setReadBufferSize(kHeaderBytes + kMaxMessageBytes);

        // A client that stalls is cut off, so it cannot hold resources; it never
        // holds up others, because reading only ever happens on readyRead.
        auto *timeout = new QTimer(socket);
        timeout->setObjectName(u"clientTimeout"_s);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] { drop(socket); });
        timeout->start(kClientTimeoutMs);

        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < kHeaderBytes)
        return;

    char header[kHeaderBytes];
    if (socket->peek(header, kHeaderBytes) != kHeaderBytes)
        return;
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > quint32(kMaxMessageBytes)) {
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < kHeaderBytes + qint64(length))
        return;

    socket->skip(kHeaderBytes);
    const QByteArray body = socket->read(length);
    const std::optional<QString> path = decodeMessage(body);
    if (!path) {
        drop(socket);
        return;
    }

    // One message per connection: whatever follows it is not read. The message
    // is complete, so the client is no longer on the clock.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    delete socket->findChild<QTimer *>(u"clientTimeout"_s, Qt::FindDirectChildrenOnly);
    socket->write(&kAcknowledge, 1);
    socket->disconnectFromServer();

    // The receiver may ask the user something and spin a nested event loop; it
    // must do so from the event loop, never from inside this socket's signal.
    QMetaObject::invokeMethod(
        this, [this, received = *path] { Q_EMIT messageReceived(received); }, Qt::QueuedConnection);
}

std::optional<QString> SingleInstance::decodeMessage(QByteArrayView body)
{
    if (body.size() > kMaxMessageBytes)
        return std::nullopt;
    // A path's own bytes: a name that is not text is a name of a file all the
    // same (common/PathCodec.h). A byte order mark is kept as a character, so
    // it makes the path relative and the message is refused.
    QString path = decodePath(body);
    if (path.isEmpty())
        return path;
    for (const QChar c : std::as_const(path)) {
        if (c.unicode() == 0 || isLineBreak(c.unicode()))
            return std::nullopt;
    }
    // Qt counts resource paths (":/...") as absolute; they are not files.
    if (!QDir::isAbsolutePath(path) || path.startsWith(u':'))
        return std::nullopt;
    return path;
}

QString SingleInstance::serverNameFor(const QString &baseName, const QString &dataFolder)
{
    const QByteArray folder = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath()).toUtf8();
    const QByteArray tag = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
    return baseName + u'-' + QString::fromLatin1(tag);
}

SingleInstance::HandOff SingleInstance::sendToRunning(const QString &path, int timeoutMs)
{
    QByteArray body = path.isEmpty() ? QByteArray() : encodePath(QFileInfo(path).absoluteFilePath());
    // The running player would refuse it; asking it to come forward is still
    // better than starting a second player.
    if (!decodeMessage(body))
        body.clear();

    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return HandOff::NoPrimary;
    if (!peerIsTrusted(socket)) {
        socket.abort();
        return HandOff::NoPrimary;
    }

    char header[kHeaderBytes];
    qToBigEndian<quint32>(quint32(body.size()), header);
    socket.write(header, kHeaderBytes);
    socket.write(body);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return HandOff::NoAnswer;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return HandOff::NoAnswer;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledge ? HandOff::Delivered : HandOff::NoAnswer;
}

} // namespace loopdeck
