#pragma once

#include "files/FileFacts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace loopdeck {

// The audio files directly inside a folder, as listAudioFiles() finds them.
struct FolderAudioFiles
{
    // Full paths in natural order. A name whose bytes are not text keeps them
    // (common/PathCodec.h), so its path still names the file.
    QStringList paths;
    // Why the folder could not be read ("Permission denied"); empty when it was.
    QString error;
};

// Lists a folder in one pass over its entries: the audio files (extensions the
// player opens, in any letter case; folders and other files left out), hidden
// files (".name") left out as a file manager does. Symbolic links to files are
// listed by their own path; an unreadable or missing folder gives nothing.
FolderAudioFiles listAudioFiles(const QString &folder);

// The folders directly inside a folder (links to folders included, hidden
// ones left out), full paths without a trailing separator, in natural order.
// An unreadable folder gives none.
QStringList subfoldersOf(const QString &folder);

// The paths of listAudioFiles(): "Track 2" before "Track 10".
QStringList audioFilesIn(const QString &folder);

// Sorts file paths by their names (not their folders) in that natural order;
// names equal but for letter case keep a fixed order.
void sortNaturally(QStringList &paths);

// Compares names as people count: "Track 2" before "Track 10", letter case aside.
int naturalCompare(const QString &a, const QString &b);

// The folder path with its trailing separator, absolute and clean.
QString folderKeyOf(const QString &folder);

} // namespace loopdeck
