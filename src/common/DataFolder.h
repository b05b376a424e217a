#pragma once

#include <QString>

// Where the player keeps its files: settings, presets, recent lists, and the
// cache/ and markers/ folders. The player creates the folder and both subfolders
// at start (mode 0700: the play history and the markers are the user's own); a
// write into a folder that went missing creates it again the same way.

namespace loopdeck {

class DataFolder
{
public:
    // The rule, in order: an explicit folder (--data-dir); the program's own folder
    // when a file named "portable" sits beside the executable; the per-user data
    // location otherwise (~/.local/share/Loopdeck on Linux).
    static QString resolve(const QString &explicitFolder, const QString &applicationFolder,
                           const QString &perUserFolder);

    DataFolder() = default;
    explicit DataFolder(QString folder);

    // The folder with a trailing separator; the sub-folders likewise.
    QString path() const { return m_path; }
    QString cacheFolder() const { return m_path + QStringLiteral("cache/"); }
    QString markersFolder() const { return m_path + QStringLiteral("markers/"); }
    QString filePath(const QString &name) const { return m_path + name; }

    // Creates the folder and its subfolders where missing, private to the user.
    bool create(QString *errorText = nullptr) const;
    // Removes what interrupted atomic writes left in the folder and its
    // subfolders, and the named temporary files elsewhere that the staging
    // journals of ended processes list (common/StagedFile.h). Only the player that holds the folder's lock may do this.
    int removeStaleTemporaryFiles() const;

private:
    QString m_path;
};

} // namespace loopdeck
