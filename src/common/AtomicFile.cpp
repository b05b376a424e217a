#include "common/AtomicFile.h"
#include "common/PathCodec.h"

#include "common/StagedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

std::mutex g_hookMutex;
testhooks::FileFaultHook g_hook;

int injectedError(testhooks::FileStep step, const QString &target)
{
    testhooks::FileFaultHook hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    return hook ? hook(step, target) : 0;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fail(QString *errorText, const QString &why)
{
    if (errorText)
        *errorText = why;
    return false;
}

} // namespace

namespace testhooks {
void setFileFaultHook(FileFaultHook hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

int injectedFileFault(FileStep step, const QString &targetPath)
{
    return injectedError(step, targetPath);
}
} // namespace testhooks

bool makePrivateFolder(const QString &path, QString *errorText)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !makePrivateFolder(parent, errorText))
        return false;
    if (::mkdir(encodePath(folder).constData(), 0700) != 0 && !(errno == EEXIST && QFileInfo(folder).isDir()))
        return fail(errorText, u"cannot create the folder %1: %2"_s.arg(folder, systemError(errno)));
    return true;
}

bool claimPrivateFolder(const QString &path, QString *errorText)
{
    const QByteArray name = encodePath(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(errorText, u"cannot create the folder %1: %2"_s.arg(path, systemError(errno)));
    struct stat st{};
    if (::lstat(name.constData(), &st) != 0)
        return fail(errorText, u"cannot examine the folder %1: %2"_s.arg(path, systemError(errno)));
    if (!S_ISDIR(st.st_mode))
        return fail(errorText, u"%1 is not a folder"_s.arg(path));
    if (st.st_uid != ::geteuid())
        return fail(errorText, u"%1 belongs to another user"_s.arg(path));
    if ((st.st_mode & 07777) != 0700)
        return fail(errorText, u"%1 is open to other users"_s.arg(path));
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *errorText)
{
    bool given = false;
    return writeFileAtomically(
        path,
        [&](QByteArrayView &chunk) {
            chunk = given ? QByteArrayView() : QByteArrayView(data);
            given = true;
            return true;
        },
        errorText);
}

bool writeFileAtomically(const QString &path, const ChunkSource &next, QString *errorText)
{
    using testhooks::FileStep;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!makePrivateFolder(folder, errorText))
        return false;

    // The new data has no name (or only a temporary one) until it is complete
    // and on disk: see StagedFile.
    StagedFile file;
    int error = injectedError(FileStep::Create, path);
    if (error == 0)
        error = file.create(path);
    if (error != 0)
        return fail(errorText, u"cannot create a file in %1: %2"_s.arg(folder, systemError(error)));

    auto abandon = [&](const QString &why) {
        file.discard();
        return fail(errorText, why);
    };

    // Every write is checked: a short or failed write (a full disk, a size
    // limit) ends here, before anything replaces the old file.
    while (true) {
        QByteArrayView chunk;
        if (!next(chunk))
            return abandon(u"the data to write could not be read"_s);
        if (chunk.isEmpty())
            break;
        const char *p = chunk.data();
        qsizetype left = chunk.size();
        while (left > 0) {
            error = injectedError(FileStep::Write, path);
            if (error != 0)
                return abandon(u"writing failed: "_s + systemError(error));
            const ssize_t n = ::write(file.fd(), p, size_t(std::min<qsizetype>(left, 1 << 20)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return abandon(u"writing failed: "_s + systemError(errno));
            }
            if (n == 0)
                return abandon(u"writing failed: "_s + systemError(EIO));
            p += n;
            left -= n;
        }
    }

    error = injectedError(FileStep::Sync, path);
    if (error == 0)
        error = file.sync(0600);
    if (error != 0)
        return abandon(u"the data could not be made safe on disk: "_s + systemError(error));

    error = injectedError(FileStep::Rename, path);
    if (error == 0)
        error = file.publish();
    if (error != 0)
        return abandon(u"the file could not be replaced: "_s + systemError(error));

    // The new name itself must survive a power cut: sync the folder that holds it.
    error = injectedError(FileStep::FolderSync, path);
    if (error == 0)
        error = file.syncFolder();
    if (error != 0)
        return fail(errorText, u"the folder %1 could not be synced: %2"_s.arg(folder, systemError(error)));
    return true;
}

bool isStaleTemporaryName(const QString &fileName)
{
    static const QRegularExpression ours(u"^\\..+\\.tmp-[A-Za-z0-9]{6}$"_s);
    static const QRegularExpression earlier(
        u"^(settings\\.dat|presets\\.dat|recentfiles\\.txt|recentdirs\\.txt|_?[0-9]+)\\.[A-Za-z0-9]{6}$"_s);
    return ours.match(fileName).hasMatch() || earlier.match(fileName).hasMatch();
}

int removeStaleTemporaryFiles(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isStaleTemporaryName(entry.fileName()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

QString keepAside(const QString &path, bool move, QString *errorText)
{
    const QString base = path + u".bad"_s;
    auto numbered = [&](int i) { return i == 0 ? base : base + u'.' + QString::number(i); };
    // Make room: the oldest goes, the others move up by one.
    QFile::remove(numbered(kKeptAside - 1));
    for (int i = kKeptAside - 2; i >= 0; --i) {
        if (QFileInfo::exists(numbered(i)) && !QFile::rename(numbered(i), numbered(i + 1))) {
            fail(errorText, u"cannot rename %1"_s.arg(numbered(i)));
            return {};
        }
    }
    if (move) {
        if (::rename(encodePath(path).constData(), encodePath(base).constData()) != 0) {
            fail(errorText, systemError(errno));
            return {};
        }
        return base;
    }
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly)) {
        fail(errorText, original.errorString());
        return {};
    }
    const QByteArray bytes = original.readAll();
    if (original.error() != QFileDevice::NoError) {
        fail(errorText, original.errorString());
        return {};
    }
    if (!writeFileAtomically(base, bytes, errorText))
        return {};
    return base;
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace loopdeck
