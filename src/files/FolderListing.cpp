#include "files/FolderListing.h"
#include "common/PathCodec.h"

#include "common/AudioFileTypes.h"
#include "common/FileKey.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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
        } else if (runA.compare(runB, Qt::CaseInsensitive) != 0) {
            // Equal runs (the common "Track " of every name) skip the collator.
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
    // Each name is cut from its path once, not at every comparison.
    std::vector<std::pair<QString, QString>> named;
    named.reserve(std::size_t(paths.size()));
    for (QString &path : paths)
        named.emplace_back(fileNameOf(path), std::move(path));
    std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) {
        const int byName = naturalCompare(a.first, b.first);
        return byName != 0 ? byName < 0 : a.second < b.second; // equal but for case: a stable, total order
    });
    for (std::size_t i = 0; i < named.size(); ++i)
        paths[qsizetype(i)] = std::move(named[i].second);
}

FolderAudioFiles listAudioFiles(const QString &folder)
{
    FolderAudioFiles found;
    const QString dirPath = QDir(folder).absolutePath();
    const QByteArray encodedDir = encodePath(dirPath);
    // The entries are read as bytes: Qt's own listing drops a name that is not
    // text without a word, and a stat of every entry (Qt's way to tell files
    // from folders) is what a large folder's fill would spend most of its time on.
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encodedDir.constData()), &::closedir);
    if (!dir) {
        found.error = QString::fromLocal8Bit(std::strerror(errno));
        return found;
    }
    const QString prefix = dirPath.endsWith(u'/') ? dirPath : dirPath + u'/';
    const QByteArray encodedPrefix = encodePath(prefix);
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray bytes(entry->d_name);
        if (bytes.startsWith('.'))
            continue; // hidden, and "." and ".."
        const QString name = decodePath(bytes);
        if (!isSupportedAudioFile(extensionOf(name)))
            continue;
        const QByteArray fullBytes = encodedPrefix + bytes;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            regular = ::stat(fullBytes.constData(), &st) == 0 && S_ISREG(st.st_mode); // a link by its target
        }
        if (!regular)
            continue;
        found.paths.append(prefix + name);
    }
    sortNaturally(found.paths);
    return found;
}

QStringList audioFilesIn(const QString &folder) { return listAudioFiles(folder).paths; }

QStringList subfoldersOf(const QString &folder)
{
    QStringList found;
    const QString dirPath = QDir(folder).absolutePath();
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encodePath(dirPath).constData()), &::closedir);
    if (!dir)
        return found;
    const QString prefix = dirPath.endsWith(u'/') ? dirPath : dirPath + u'/';
    const QByteArray encodedPrefix = encodePath(prefix);
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray bytes(entry->d_name);
        if (bytes.startsWith('.'))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            // A link by its target; a loop of links fails here and is left out.
            isDir = ::stat((encodedPrefix + bytes).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir)
            found.append(prefix + decodePath(bytes));
    }
    sortNaturally(found);
    return found;
}

QString folderKeyOf(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return QDir::toNativeSeparators(path);
}

} // namespace loopdeck
