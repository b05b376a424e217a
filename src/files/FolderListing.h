#pragma once

#include <QString>
#include <QStringList>

namespace loopdeck {

// The audio files directly inside a folder (extensions the player opens, in any
// letter case; folders and other files left out), as full paths in natural
// order: "Track 2" before "Track 10". Hidden files (".name") are left out, as a
// file manager does. Symbolic links to files are listed by their own path; an
// unreadable or missing folder gives an empty list.
QStringList audioFilesIn(const QString &folder);

// Sorts file paths by their names (not their folders) in that natural order;
// names equal but for letter case keep a fixed order.
void sortNaturally(QStringList &paths);

// Compares names as people count: "Track 2" before "Track 10", letter case aside.
int naturalCompare(const QString &a, const QString &b);

// The folder path with its trailing separator, absolute and clean.
QString folderKeyOf(const QString &folder);

} // namespace loopdeck
