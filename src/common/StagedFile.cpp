#include "common/StagedFile.h"
#include "common/PathCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

std::atomic<bool> g_namedOnly{false};

constexpr char kJournalPrefix[] = "staging-";
constexpr char kJournalSuffix[] = ".journal";

// The named temporary files of this process, written down in a journal that
// this process keeps locked (flock) while it lives. Another process that gets
// the lock knows the writer has ended and its files are abandoned.
class Journal
{
public:
    ~Journal()
    {
        forgetInherited();
        close();
    }

    void setFolder(const QString &folder)
    {
        const std::lock_guard lock(m_mutex);
        forgetInherited();
        close();
        m_folder = folder;
    }

    void add(const QByteArray &path)
    {
        const std::lock_guard lock(m_mutex);
        forgetInherited();
        m_paths.push_back(path);
        rewrite();
    }

    void remove(const QByteArray &path)
    {
        const std::lock_guard lock(m_mutex);
        forgetInherited();
        for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
            if (*it == path) {
                m_paths.erase(it);
                rewrite();
                return;
            }
        }
    }

    // Whether path is this process's own journal, which a clean-up leaves alone.
    bool isOwn(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        forgetInherited();
        return !m_path.isEmpty() && QFileInfo(m_path) == QFileInfo(path);
    }

private:
    // A child made by fork() inherits the parent's journal, which stays the
    // parent's: the child starts one of its own when it needs one.
    void forgetInherited()
    {
        if (m_pid == ::getpid())
            return;
        if (m_fd >= 0)
            ::close(m_fd); // the parent's descriptor keeps the lock
        m_fd = -1;
        m_path.clear();
        m_paths.clear();
        m_pid = ::getpid();
    }

    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(encodePath(m_path).constData());
        }
        m_fd = -1;
        m_path.clear();
    }

    // Best effort: a journal that cannot be written only loses the clean-up of
    // files a kill would leave; the write itself goes on.
    void rewrite()
    {
        if (m_folder.isEmpty())
            return;
        if (m_fd < 0) {
            if (!QFileInfo(m_folder).isDir())
                return;
            QByteArray name = encodePath(QDir(m_folder).filePath(QString::fromLatin1(kJournalPrefix)))
                            + "XXXXXX" + kJournalSuffix;
            const int fd = ::mkostemps(name.data(), int(sizeof(kJournalSuffix) - 1), O_CLOEXEC);
            if (fd < 0)
                return;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                ::unlink(name.constData());
                return;
            }
            m_fd = fd;
            m_path = decodePath(name);
        }
        QByteArray text;
        for (const QByteArray &p : m_paths)
            text += p + '\n';
        if (::ftruncate(m_fd, 0) != 0)
            return;
        if (!text.isEmpty() && ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size()))
            ::fdatasync(m_fd);
    }

    std::mutex m_mutex;
    QString m_folder;
    QString m_path;
    int m_fd = -1;
    pid_t m_pid = ::getpid();
    std::vector<QByteArray> m_paths;
};

Journal &journal()
{
    static Journal instance;
    return instance;
}

QByteArray randomTemporaryName(const QByteArray &folder, const QString &finalName)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(6, 'X');
    for (char &c : suffix)
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))];
    return folder + "/." + encodePath(finalName) + ".tmp-" + suffix;
}

bool isTemporaryFileName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    const qsizetype tmp = name.lastIndexOf(".tmp-");
    return name.startsWith('.') && tmp > 0 && name.size() - tmp == 11;
}

} // namespace

namespace testhooks {
void setNamedStagingOnly(bool on)
{
    g_namedOnly.store(on);
}
} // namespace testhooks

int StagedFile::create(const QString &finalPath)
{
    discard();
    const QFileInfo info(finalPath);
    m_finalPath = finalPath;
    m_folder = encodePath(info.absolutePath());
    if (!g_namedOnly.load()) {
        m_fd = ::open(m_folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            // Writers that open by name reach the file through /proc; without it
            // the file must have a name after all.
            if (::access(writerPath().constData(), W_OK) == 0)
                return 0;
            ::close(m_fd);
            m_fd = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
    }
    QByteArray name = encodePath(info.absolutePath() + u"/."_s + info.fileName() + u".tmp-XXXXXX"_s);
    // mkostemp creates the file with mode 0600.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        return errno;
    m_named = name;
    journal().add(m_named);
    return 0;
}

QByteArray StagedFile::writerPath() const
{
    if (!m_named.isEmpty())
        return m_named;
    return "/proc/self/fd/" + QByteArray::number(m_fd);
}

int StagedFile::sync(mode_t mode)
{
    if (m_fd < 0)
        return EBADF;
    if (::fchmod(m_fd, mode) != 0)
        return errno;
#if defined(Q_OS_LINUX)
    return ::fdatasync(m_fd) == 0 ? 0 : errno;
#else
    return ::fsync(m_fd) == 0 ? 0 : errno;
#endif
}

int StagedFile::publish()
{
    if (m_fd < 0)
        return EBADF;
    const QByteArray target = encodePath(m_finalPath);
    if (m_named.isEmpty()) {
        // linkat cannot replace a file: link under a fresh name, then rename.
        const QByteArray self = writerPath();
        QByteArray name;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            name = randomTemporaryName(m_folder, QFileInfo(m_finalPath).fileName());
            error = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        if (error != 0)
            return error;
        if (::rename(name.constData(), target.constData()) != 0) {
            error = errno;
            ::unlink(name.constData());
            return error;
        }
        ::close(m_fd);
        m_fd = -1;
        return 0;
    }
    // close() can report a write error that no earlier call did (NFS does).
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return errno;
    if (::rename(m_named.constData(), target.constData()) != 0)
        return errno;
    journal().remove(m_named);
    m_named.clear();
    return 0;
}

int StagedFile::syncFolder() const
{
    const int dir = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    int error = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    // Some file systems cannot sync a folder at all; that is no failure.
    if (error == EINVAL || error == ENOTSUP)
        error = 0;
    return error;
}

void StagedFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_named.isEmpty()) {
        ::unlink(m_named.constData());
        journal().remove(m_named);
        m_named.clear();
    }
}

mode_t StagedFile::modeFor(const QString &finalPath)
{
    struct stat st{};
    if (::stat(encodePath(finalPath).constData(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void setStagingJournalFolder(const QString &folder)
{
    journal().setFolder(folder);
}

int removeAbandonedStagedFiles(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList journals = dir.entryList({QString::fromLatin1(kJournalPrefix) + u"*"_s + QString::fromLatin1(kJournalSuffix)},
                                               QDir::Files | QDir::Hidden);
    for (const QString &name : journals) {
        const QString path = dir.filePath(name);
        if (journal().isOwn(path))
            continue;
        const QByteArray encoded = encodePath(path);
        const int fd = ::open(encoded.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Locked: its process still lives and may be writing.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 20);)
            text.append(buffer, n);
        for (const QByteArray &line : text.split('\n')) {
            // Only what the writer names its temporary files: a damaged journal
            // must not make this remove anything else.
            if (line.startsWith('/') && isTemporaryFileName(line) && ::unlink(line.constData()) == 0)
                ++removed;
        }
        ::unlink(encoded.constData());
        ::close(fd);
    }
    return removed;
}

} // namespace loopdeck
