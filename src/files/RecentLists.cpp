#include "files/RecentLists.h"

#include "common/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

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

// The form a path is kept in: absolute and clean; a folder ends with the separator.
QString normalized(const QString &path, bool folder)
{
    QString out = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (folder && !out.endsWith(u'/'))
        out += u'/';
    return QDir::toNativeSeparators(out);
}

QStringList cleaned(const QStringList &list, bool folders)
{
    QStringList out;
    QSet<QString> seen; // a list of a hundred thousand lines stays quick
    for (const QString &entry : list) {
        // A line of garbage (a control character, an empty line, a relative
        // path) names no file.
        if (entry.isEmpty() || !QDir::isAbsolutePath(entry) || std::any_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() < 0x20; }))
            continue;
        const QString path = normalized(entry, folders);
        const QString key = kPathCase == Qt::CaseSensitive ? path : path.toLower();
        if (seen.contains(key))
            continue;
        const QFileInfo info(path);
        if (folders ? info.isDir() : info.isFile()) {
            seen.insert(key);
            out.append(path);
        }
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
    m_files.prepend(normalized(path, false));
    saveFiles();
    m_folders.prepend(normalized(QFileInfo(path).absolutePath(), true));
}

bool RecentLists::removeFiles(const QStringList &paths)
{
    const QSet<QString> gone(paths.begin(), paths.end());
    m_files.removeIf([&gone](const QString &entry) { return gone.contains(entry); });
    return saveFiles();
}

bool RecentLists::removeOneFile(const QString &path)
{
    const qsizetype at = m_files.lastIndexOf(path);
    if (at >= 0)
        m_files.removeAt(at);
    return saveFiles();
}

bool RecentLists::clearFiles()
{
    m_files.clear();
    return saveFiles();
}

bool RecentLists::removeFolder(const QString &folder)
{
    m_folders.removeAll(folder);
    return saveFolders();
}

bool RecentLists::clearFolders()
{
    m_folders.clear();
    return saveFolders();
}

bool RecentLists::saveFiles()
{
    m_files = cleaned(m_files, false);
    return write(u"The recent files list"_s, m_filesPath, m_files);
}

bool RecentLists::tidyFiles()
{
    const QStringList before = m_files;
    m_files = cleaned(m_files, false);
    return m_files == before || write(u"The recent files list"_s, m_filesPath, m_files);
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
