#pragma once

#include <QString>

// Where the player keeps its files: settings, presets, recent lists, and the
// cache/ and markers/ folders. The folder itself and its subfolders are created
// by the first write into them (writeFileAtomically makes missing folders).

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

private:
    QString m_path;
};

} // namespace loopdeck
