#include "files/FileFacts.h"
#include "common/PathCodec.h"

#include "common/FileKey.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace loopdeck {

QString fileTypeText(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    QString type = fileName.mid(dot + 1).toLower();
    if (!type.isEmpty())
        type[0] = type[0].toUpper();
    return type;
}

namespace {

// The facts of the file at path, taken from the folder open as dirFd (or from
// the working folder with AT_FDCWD) when path is relative.
FileFacts factsAt(int dirFd, const char *path)
{
    // One statx call for all of it (a large folder's fill makes one per row);
    // like QFileInfo it follows a symbolic link to its file.
    FileFacts facts;
    struct statx st{};
    if (::statx(dirFd, path, 0, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &st) != 0) {
        // Kernels before 4.11, and some container sandboxes, refuse statx
        // itself; plain stat still gives the size and the modification time.
        if (errno != ENOSYS && errno != EPERM)
            return facts;
        struct stat old{};
        if (::fstatat(dirFd, path, &old, 0) != 0)
            return facts;
        facts.size = qint64(old.st_size);
        facts.created = QDateTime::fromMSecsSinceEpoch(
            qint64(old.st_mtim.tv_sec) * 1000 + old.st_mtim.tv_nsec / 1000000, Qt::UTC);
        return facts;
    }
    facts.size = qint64(st.stx_size);
    const bool born = (st.stx_mask & STATX_BTIME) != 0 && st.stx_btime.tv_sec != 0;
    const statx_timestamp &t = born ? st.stx_btime : st.stx_mtime;
    // UTC: the conversion to local time costs more than the stat, so it
    // waits until a date is shown.
    facts.created = QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
    return facts;
}

} // namespace

FileFacts readFileFactsOfBytes(const QByteArray &path) { return factsAt(AT_FDCWD, path.constData()); }

FileFacts readFileFacts(const QString &path)
{
    FileFacts facts = readFileFactsOfBytes(encodePath(path));
    facts.fullName = path;
    facts.fileName = fileNameOf(path);
    facts.type = fileTypeText(facts.fileName);
    return facts;
}

FileFactsReader::~FileFactsReader()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

FileFacts FileFactsReader::read(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || slash == path.size() - 1)
        return readFileFacts(path);
    const QStringView folder = QStringView(path).left(slash + 1);
    if (folder != m_folder) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_folder = folder.toString();
        m_folderFd = ::open(encodePath(m_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_folderFd < 0)
        return readFileFacts(path); // says what a missing or unreadable folder's files are
    const QString name = path.mid(slash + 1);
    FileFacts facts = factsAt(m_folderFd, encodePath(name).constData());
    facts.fileName = name;
    facts.fullName = path;
    facts.type = fileTypeText(facts.fileName);
    return facts;
}

} // namespace loopdeck
