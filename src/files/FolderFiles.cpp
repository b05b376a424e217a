#include "files/FolderFiles.h"

#include "common/AudioFileTypes.h"
#include "common/FileKey.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace loopdeck {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Runs of digits compare by their value, other text without letter case. Done
// here rather than by a locale's collation: the C locale has no numeric mode,
// and the order must not depend on the environment.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype zi = i, zj = j; // past the leading zeros
            while (zi + 1 < ei && a[zi] == u'0')
                ++zi;
            while (zj + 1 < ej && b[zj] == u'0')
                ++zj;
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj ? -1 : 1;
            if (const int c = QStringView(a).sliced(zi, ei - zi).compare(QStringView(b).sliced(zj, ej - zj)); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        qsizetype ei = i, ej = j;
        while (ei < a.size() && !isDigit(a[ei]))
            ++ei;
        while (ej < b.size() && !isDigit(b[ej]))
            ++ej;
        if (const int c = QStringView(a).sliced(i, ei - i).compare(QStringView(b).sliced(j, ej - j), Qt::CaseInsensitive);
            c != 0)
            return c;
        i = ei;
        j = ej;
    }
    return (i < a.size()) - (j < b.size());
}

} // namespace

void sortNaturally(QStringList &paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const int byName = naturalCompare(fileNameOf(a), fileNameOf(b));
        return byName != 0 ? byName < 0 : a < b;
    });
}

QStringList audioFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList paths;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (isSupportedAudioFile(extensionOf(entry.fileName())))
            paths << entry.absoluteFilePath();
    }
    sortNaturally(paths);
    return paths;
}

} // namespace loopdeck
