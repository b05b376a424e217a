// loopdeck-cli list FILE_FOLDER_OR_PLAYLIST... [--json] [--data-dir DIR]
// The rows the file list shows for the given sources, with exact lengths found by
// the list's own length scanner and cache: a folder lists its audio files in
// natural order and uses the folder's length cache; a playlist lists the files
// the window would load from it, in file order, with the playlist's cache;
// files given directly are listed as given and measured without a cache.

#include "cli/CliArgs.h"
#include "cli/Commands.h"

#include "common/DataFolder.h"
#include "files/FileFacts.h"
#include "files/FolderListing.h"
#include "files/LengthScanner.h"
#include "files/Playlist.h"
#include "common/AudioFileTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cinttypes>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck::cli {

namespace {

struct Fill
{
    QStringList paths;
    QString scanKey; // empty: no cache
};

// The lengths of one fill, by the same scanner (and cache) the window uses.
std::vector<MeasuredLength> scan(LengthScanner &scanner, quint64 fillId, const Fill &fill)
{
    std::vector<MeasuredLength> lengths(std::size_t(fill.paths.size()));
    QEventLoop loop;
    const auto measured = QObject::connect(&scanner, &LengthScanner::lengthMeasured, &loop,
                                           [&](quint64 id, int index, MeasuredLength length) {
                                               if (id == fillId && index >= 1 && index <= int(lengths.size()))
                                                   lengths[std::size_t(index - 1)] = length;
                                           });
    const auto ended = QObject::connect(&scanner, &LengthScanner::finished, &loop, [&](quint64 id, bool) {
        if (id == fillId)
            loop.quit();
    });
    scanner.start(fillId, fill.paths, fill.scanKey);
    if (scanner.isScanning())
        loop.exec();
    QObject::disconnect(measured);
    QObject::disconnect(ended);
    return lengths;
}

QString cacheFolderFor(const char *dataDir)
{
    const QString folder = DataFolder::resolve(
        dataDir ? QFile::decodeName(dataDir) : QString(), QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Loopdeck"_s);
    return DataFolder(folder).cacheFolder();
}

} // namespace

int runList(int argc, char *argv[])
{
    std::string error;
    const auto args = parseListArgs(argc, argv, &error);
    if (!args)
        return fail("%s", error.c_str());

    // Each folder is a fill of its own (its cache file is the folder's); files
    // given one after another form one fill.
    std::vector<Fill> fills;
    for (const char *arg : args->paths) {
        const QString path = QFile::decodeName(arg);
        const QFileInfo info(path);
        if (info.isDir()) {
            const QString folder = folderKeyOf(path);
            fills.push_back({audioFilesIn(folder), LengthScanner::scanKeyFor(folder)});
        } else if (info.isFile() && isPlaylistExtension(extensionOf(path))) {
            const QString playlist = info.absoluteFilePath();
            const QStringList entries = readPlaylist(playlist);
            if (entries.isEmpty())
                return fail("the playlist '%s' names no file that can be loaded", arg);
            fills.push_back({entries, LengthScanner::scanKeyFor(playlist)});
        } else if (info.exists()) {
            if (fills.empty() || !fills.back().scanKey.isEmpty())
                fills.push_back({});
            fills.back().paths << path;
        } else {
            return fail("no such file or folder: '%s'", arg);
        }
    }

    LengthScanner scanner(cacheFolderFor(args->dataDir));
    QJsonArray rows;
    quint64 fillId = 0;
    for (const Fill &fill : fills) {
        const std::vector<MeasuredLength> lengths = scan(scanner, ++fillId, fill);
        for (qsizetype i = 0; i < fill.paths.size(); ++i) {
            const FileFacts facts = readFileFacts(fill.paths[i]);
            const MeasuredLength length = lengths[std::size_t(i)];
            if (args->json) {
                rows.append(QJsonObject{{u"name"_s, facts.fileName},
                                        {u"path"_s, facts.fullName},
                                        {u"size"_s, facts.size},
                                        {u"type"_s, facts.type},
                                        {u"frames"_s, qint64(length.frames)},
                                        {u"rate"_s, length.sampleRate},
                                        {u"seconds"_s, length.seconds()}});
            } else {
                std::printf("%s\t%s\t%" PRId64 "\t%s\t%" PRId64 "\t%d\t%.6f\n", facts.fileName.toUtf8().constData(),
                            facts.fullName.toUtf8().constData(), std::int64_t(facts.size),
                            facts.type.toUtf8().constData(), std::int64_t(length.frames), length.sampleRate,
                            length.seconds());
            }
        }
    }
    if (args->json)
        std::printf("%s\n", QJsonDocument(rows).toJson(QJsonDocument::Indented).constData());
    return 0;
}

} // namespace loopdeck::cli
