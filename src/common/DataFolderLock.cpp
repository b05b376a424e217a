#include "common/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

QString lockPathOf(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QString::fromUtf16(DataFolderLock::kFileName));
}

#if defined(Q_OS_UNIX)
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int openLockFile(const QString &path, int flags)
{
    // Close-on-exec: a program started from the player (a file manager, an
    // editor) must not keep the folder locked after the player has gone.
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockNow(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

bool sameFile(int fd, const QString &path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
#endif

} // namespace

DataFolderLock::DataFolderLock(QString dataFolder)
    : m_path(lockPathOf(dataFolder))
{
}

DataFolderLock::~DataFolderLock()
{
    release();
}

#if defined(Q_OS_UNIX)

bool DataFolderLock::acquire()
{
    if (m_owner)
        return true;
    m_failure.clear();
    m_refusal = Refusal::None;
    // The owner removes the file when it lets go, so a lock won on a file that
    // has just been removed guards nothing: then the file at the name is tried
    // again. A handful of rounds is far more than two starts at once can need.
    for (int round = 0; round < 8; ++round) {
        const int fd = openLockFile(m_path, O_RDWR | O_CREAT);
        if (fd < 0) {
            m_refusal = Refusal::Failed;
            m_failure = u"the lock file %1 could not be opened: %2"_s.arg(m_path, systemText(errno));
            return false;
        }
        if (lockNow(fd, LOCK_EX) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                m_refusal = Refusal::HeldByOther;
                m_failure = u"another Loopdeck window holds its lock file %1"_s.arg(m_path);
            } else {
                m_refusal = Refusal::Failed;
                m_failure = u"the lock file %1 could not be locked: %2"_s.arg(m_path, systemText(error));
            }
            return false;
        }
        if (!sameFile(fd, m_path)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_owner = true;
        // For people: who holds it. A full disk may refuse this; the lock holds anyway.
        const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, owner.constData(), size_t(owner.size()), 0);
        }
        return true;
    }
    m_refusal = Refusal::Failed;
    m_failure = u"the lock file %1 kept being replaced while it was taken"_s.arg(m_path);
    return false;
}

void DataFolderLock::release()
{
    if (!m_owner)
        return;
    // Removed while still locked, so nobody can take a file that is going away
    // (acquire() checks that the file it locked is still the one at the name).
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_owner = false;
}

bool DataFolderLock::isHeldElsewhere(const QString &dataFolder)
{
    const int fd = openLockFile(lockPathOf(dataFolder), O_RDONLY);
    if (fd < 0)
        return false; // no file: nobody holds it
    const bool held = lockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // lets go of the shared lock, if it was had
    return held;
}

#else

bool DataFolderLock::acquire()
{
    if (m_owner)
        return true;
    m_failure.clear();
    m_refusal = Refusal::None;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Stale only when its process is gone, never by age: a player may run for days.
    m_lock->setStaleLockTime(0);
    m_owner = m_lock->tryLock(0);
    if (!m_owner && m_lock->error() == QLockFile::LockFailedError) {
        // A lock whose owner cannot be read was left by a crash between creating
        // and filling it: stale.
        qint64 pid = 0;
        QString host;
        QString application;
        if (!m_lock->getLockInfo(&pid, &host, &application) && m_lock->removeStaleLockFile())
            m_owner = m_lock->tryLock(0);
    }
    if (!m_owner) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_refusal = Refusal::HeldByOther;
            m_failure = u"another Loopdeck window holds its lock file %1"_s.arg(m_path);
        } else {
            m_refusal = Refusal::Failed;
            m_failure = u"the lock file %1 could not be created"_s.arg(m_path);
        }
        m_lock.reset();
    }
    return m_owner;
}

void DataFolderLock::release()
{
    m_lock.reset();
    m_owner = false;
}

bool DataFolderLock::isHeldElsewhere(const QString &dataFolder)
{
    QLockFile probe(lockPathOf(dataFolder));
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

#endif

} // namespace loopdeck
