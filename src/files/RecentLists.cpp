#include "files/RecentLists.h"

#include "common/TextFile.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Case matters where the file system says so: two names that differ only in case
// are two files here.
constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

QStringList cleaned(const QStringList &list, bool folders)
{
    QStringList out;
    for (const QString &path : list) {
        if (path.isEmpty() || out.contains(path, kPathCase))
            continue;
        const QFileInfo info(path);
        if (folders ? info.isDir() : info.isFile())
            out.append(path);
    }
    return out;
}

} // namespace

RecentLists::RecentLists(QString dataFolder)
    : m_filesPath(dataFolder + u"recentfiles.txt"_s)
    , m_foldersPath(dataFolder + u"recentdirs.txt"_s)
{
}

void RecentLists::load()
{
    if (const auto lines = readTextLines(m_filesPath)) {
        m_files = *lines;
        saveFiles();
    }
    if (const auto lines = readTextLines(m_foldersPath)) {
        m_folders = *lines;
        saveFolders();
    }
}

void RecentLists::fileOpened(const QString &path)
{
    m_files.prepend(path);
    saveFiles();
    QString folder = QFileInfo(path).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    m_folders.prepend(QDir::toNativeSeparators(folder));
}

bool RecentLists::saveFiles()
{
    m_files = cleaned(m_files, false);
    return write(u"The recent files list"_s, m_filesPath, m_files);
}

bool RecentLists::saveFolders()
{
    m_folders = cleaned(m_folders, true);
    return write(u"The recent folders list"_s, m_foldersPath, m_folders);
}

bool RecentLists::write(const QString &what, const QString &path, const QStringList &lines)
{
    if (m_readOnly)
        return true;
    QString why;
    const bool ok = writeTextLines(path, lines, &why);
    if (m_report)
        m_report(what, path, ok, why);
    return ok;
}

} // namespace loopdeck
