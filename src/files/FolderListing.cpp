#include "files/FolderListing.h"

#include "common/AudioFileTypes.h"
#include "common/FileKey.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace loopdeck {

int naturalCompare(const QString &a, const QString &b)
{
    // Runs of digits compare by their value, the text between them by the
    // locale's collation without case. The collator's own numeric mode is not
    // there on every build of Qt, so the runs are split here.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    qsizetype i = 0, j = 0;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    while (i < a.size() && j < b.size()) {
        const bool digitA = isDigit(a[i]);
        const bool digitB = isDigit(b[j]);
        qsizetype endA = i, endB = j;
        while (endA < a.size() && isDigit(a[endA]) == digitA)
            ++endA;
        while (endB < b.size() && isDigit(b[endB]) == digitB)
            ++endB;
        const QStringView runA = QStringView(a).mid(i, endA - i);
        const QStringView runB = QStringView(b).mid(j, endB - j);
        int c = 0;
        if (digitA && digitB) {
            QStringView x = runA, y = runB;
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
        } else {
            c = collator.compare(runA, runB);
        }
        if (c != 0)
            return c;
        i = endA;
        j = endB;
    }
    return (a.size() - i) < (b.size() - j) ? -1 : ((a.size() - i) > (b.size() - j) ? 1 : 0);
}

void sortNaturally(QStringList &paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const int byName = naturalCompare(fileNameOf(a), fileNameOf(b));
        return byName != 0 ? byName < 0 : a < b; // equal but for case: a stable, total order
    });
}

QStringList audioFilesIn(const QString &folder)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::NoSort);
    QStringList paths;
    for (const QFileInfo &info : entries)
        if (isSupportedAudioFile(extensionOf(info.fileName())))
            paths.append(dir.absoluteFilePath(info.fileName()));
    sortNaturally(paths);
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
