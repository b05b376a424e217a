#include "files/RecentLists.h"

#include "common/PathCodec.h"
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

// A line of garbage (a control character, an empty line, a relative path)
// names no file.
bool isGarbage(const QString &entry)
{
    return entry.isEmpty() || !QDir::isAbsolutePath(entry)
        || std::any_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() < 0x20; });
}

QStringList cleaned(const QStringList &list, bool folders)
{
    QStringList out;
    QSet<QString> seen; // a list of a hundred thousand lines stays quick
    for (const QString &entry : list) {
        if (isGarbage(entry))
            continue;
        const QString path = normalized(entry, folders);
        const QString key = kPathCase == Qt::CaseSensitive ? path : path.toLower();
        if (seen.contains(key))
            continue;
        if (folders ? isFolderAt(path) : isRegularFileAt(path)) {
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
    if (readList(u"The recent files list"_s, m_filesPath, m_files))
        saveFiles();
    if (readList(u"The recent folders list"_s, m_foldersPath, m_folders))
        saveFolders();
}

bool RecentLists::readList(const QString &what, const QString &path, QStringList &lines)
{
    if (!QFileInfo::exists(path))
        return false; // nothing to read, nothing to save yet
    // A name that is not text is kept as its bytes, so it is a name here too.
    const auto read = readTextLines(path, 64 * 1024 * 1024, LineText::PathBytes);
    if (read)
        lines = *read;
    // Damage, not a file that went away: the list was not written by us as it is.
    const bool damaged = !read || std::any_of(lines.cbegin(), lines.cend(), isGarbage);
    if (!damaged || m_readOnly)
        return true; // another window's file is that window's to keep
    QString why;
    // Moved, not copied: the save that follows writes the cleaned list anew,
    // and a file too large to read is never read whole.
    const QString kept = keepAside(path, true, &why);
    if (!m_notifier)
        return !kept.isEmpty();
    if (kept.isEmpty()) {
        m_notifier(u"%1 could not be read, nor kept aside (%2).\r\nFile: %3\r\nIt is not saved over."_s.arg(
            what, why, path));
        return false;
    }
    m_notifier(u"%1 could not be read in full. It is kept as:\r\n%2"_s.arg(what, kept));
    return true;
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
    const bool ok = writeTextLines(path, lines, &why, LineText::PathBytes);
    if (m_report)
        m_report(what, path, ok, why);
    return ok;
}

} // namespace loopdeck
