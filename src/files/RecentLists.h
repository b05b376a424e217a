#pragma once

#include "common/Notifier.h"

#include <QString>
#include <QStringList>

namespace loopdeck {

// The recent files and the recent folders, newest first, each kept in a text
// file in the data folder (recentfiles.txt, recentdirs.txt): a line per path,
// UTF-8, where a name that is not text keeps its own bytes. Saving cleans a list:
// paths are made absolute and clean, the first occurrence of a path wins (letter
// case counts: two names that differ in case are two files), and paths that no
// longer exist are dropped. Folder entries end with the path separator.
class RecentLists
{
public:
    explicit RecentLists(QString dataFolder);

    // Told the outcome of every write of a list file.
    void setWriteReport(WriteReport report) { m_report = std::move(report); }
    // Told when load() found a list file damaged and kept it aside.
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    // While another player owns the data folder the lists are kept in memory
    // only: that player's files are not overwritten.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    // Loads both lists (a missing file gives an empty list), then cleans and saves
    // them, as at start-up. A damaged file (unreadable, too large, lines
    // that are no paths) is first kept as ".bad" beside itself and
    // told, so the cleaning save drops nothing unseen; one that cannot be kept
    // aside is not saved over at start.
    void load();

    const QStringList &files() const { return m_files; }
    const QStringList &folders() const { return m_folders; }

    // An opened file goes to the top of the files (saved at once) and its folder to
    // the top of the folders (saved with the next saveFolders).
    void fileOpened(const QString &path);

    // The user's trimming; each saves its list.
    // Removes every entry equal to one of paths (exactly, not a part of one).
    bool removeFiles(const QStringList &paths);
    // Removes the lowest entry equal to path, only that one.
    bool removeOneFile(const QString &path);
    bool clearFiles();
    // Removes every folder entry equal to folder.
    bool removeFolder(const QString &folder);
    bool clearFolders();

    // Cleans the files list and writes it only when the cleaning dropped an
    // entry (showing the list must not write a first start's empty file).
    bool tidyFiles();

    // Clean the list and write its file; false when the write failed (the list
    // stays in memory). Nothing is written while read-only.
    bool saveFiles();
    bool saveFolders();

private:
    bool write(const QString &what, const QString &path, const QStringList &lines);
    // The lines of a list file; false when it may not be saved over.
    bool readList(const QString &what, const QString &path, QStringList &lines);

    WriteReport m_report;
    Notifier m_notifier;
    bool m_readOnly = false;
    QString m_filesPath;
    QString m_foldersPath;
    QStringList m_files;
    QStringList m_folders;
};

} // namespace loopdeck
