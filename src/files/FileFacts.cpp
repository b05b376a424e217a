#include "files/FileFacts.h"

#include "common/FileKey.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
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

FileFacts readFileFactsOfBytes(const QByteArray &path)
{
    // One statx call for all of it (a large folder's fill makes one per row);
    // like QFileInfo it follows a symbolic link to its file.
    FileFacts facts;
    struct statx st{};
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &st) != 0) {
        // Kernels before 4.11, and some container sandboxes, refuse statx
        // itself; plain stat still gives the size and the modification time.
        if (errno != ENOSYS && errno != EPERM)
            return facts;
        struct stat old{};
        if (::stat(path.constData(), &old) != 0)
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

FileFacts readFileFacts(const QString &path)
{
    FileFacts facts = readFileFactsOfBytes(QFile::encodeName(path));
    facts.fullName = path;
    facts.fileName = fileNameOf(path);
    facts.type = fileTypeText(facts.fileName);
    return facts;
}

} // namespace loopdeck
