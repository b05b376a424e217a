#pragma once

#include <QString>
#include <QStringList>

namespace loopdeck {

// The audio files of one folder (not of its subfolders) as a folder fill lists
// them: regular files, and links to them, whose extension is a supported one in
// any letter case, as full paths in natural order: names compared without letter
// case and runs of digits by their value (take2 before take10), ties by the plain text.
QStringList audioFilesIn(const QString &folder);

// Sorts file paths by their names in that natural order.
void sortNaturally(QStringList &paths);

} // namespace loopdeck
