#include "files/FolderListing.h"

#include "common/AudioFileTypes.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace loopdeck {

QStringList audioFilesIn(const QString &folder)
{
    const QDir dir(folder);
    // Hidden files are listed too: a musician's folder is theirs to name.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    QStringList names;
    for (const QFileInfo &info : entries)
        if (isSupportedAudioFile(extensionOf(info.fileName())))
            names.append(info.fileName());
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b; // names equal but for case: a stable, total order
    });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths.append(dir.absoluteFilePath(name));
    return paths;
}

QString folderKeyOf(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return QDir::toNativeSeparators(path);
}

} // namespace loopdeck
