// loopdeck-cli list FILE_FOLDER_OR_PLAYLIST... [--json] [--data-dir DIR]
// The rows the file list shows for the given sources, with exact lengths found by
// the list's own length scanner and cache: a folder lists its audio files in
// natural order and uses the folder's length cache; a playlist lists the files
// the window would load from it, in file order, with the playlist's cache;
// files given directly are listed as given and measured without a cache.

#include "cli/CliArgs.h"
#include "common/PathCodec.h"
#include "cli/Commands.h"

#include "common/DataFolder.h"
#include "files/FileFacts.h"
#include "files/FolderListing.h"
#include "files/LengthScanner.h"
#include "files/Playlist.h"
#include "common/AudioFileTypes.h"

#include <QCoreApplication>
#include <QHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
        dataDir ? decodePath(dataDir) : QString(), QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Loopdeck"_s);
    return DataFolder(folder).cacheFolder();
}

// One field of a tab-separated row: the bytes as they are, but for what would
// break the row or reach a terminal as a command. A backslash becomes "\\",
// TAB "\t", LF "\n", CR "\r", and every other control character (C0, DEL, C1)
// and every byte that is not part of valid UTF-8 becomes "\xHH", one per byte;
// so the field always reads back to the exact bytes.
std::string tsvField(QByteArrayView bytes)
{
    std::string out;
    out.reserve(std::size_t(bytes.size()));
    const auto hex = [&out](unsigned char b) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            switch (b) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (b < 0x20 || b == 0x7f)
                    hex(b);
                else
                    out += char(b);
            }
            ++i;
            continue;
        }
        // The length of a valid UTF-8 sequence starting here, 0 when none.
        const qsizetype n = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
        bool valid = n > 0 && i + n <= bytes.size();
        for (qsizetype k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        if (valid && n == 3) {
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            valid = !(b == 0xe0 && c1 < 0xa0) && !(b == 0xed && c1 >= 0xa0); // overlong, surrogate
        } else if (valid && n == 4) {
            const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
            valid = !(b == 0xf0 && c1 < 0x90) && !(b == 0xf4 && c1 >= 0x90); // overlong, past U+10FFFF
        }
        const bool c1Control = valid && n == 2 && b == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) < 0xa0;
        if (!valid || c1Control) {
            for (qsizetype k = 0; k < (valid ? n : 1); ++k)
                hex(static_cast<unsigned char>(bytes[i + k]));
            i += valid ? n : 1;
            continue;
        }
        out.append(bytes.data() + i, std::size_t(n));
        i += n;
    }
    return out;
}

} // namespace

int runList(int argc, char *argv[])
{
    std::string error;
    const auto args = parseListArgs(argc, argv, &error);
    if (!args)
        return usageError("%s", error.c_str());

    // Each folder is a fill of its own (its cache file is the folder's); files
    // given one after another form one fill.
    std::vector<Fill> fills;
    for (const char *arg : args->paths) {
        const QString path = decodePath(arg);
        struct stat st{};
        if (::stat(arg, &st) != 0)
            return fail("cannot list '%s': %s", arg, std::strerror(errno));
        if (S_ISDIR(st.st_mode)) {
            const QString folder = folderKeyOf(path);
            FolderAudioFiles listed = listAudioFiles(folder);
            if (!listed.error.isEmpty())
                return fail("cannot read the folder '%s': %s", arg, listed.error.toLocal8Bit().constData());
            fills.push_back({std::move(listed.paths), LengthScanner::scanKeyFor(folder)});
        } else if (!S_ISREG(st.st_mode)) {
            // A FIFO would wait for a writer for ever; a device is no list.
            return fail("cannot list '%s': it is neither a file nor a folder", arg);
        } else if (isPlaylistExtension(extensionOf(path))) {
            const QString playlist = QFileInfo(path).absoluteFilePath();
            if (st.st_size > kMaxPlaylistBytes)
                return fail("the playlist '%s' is too large (%lld MB; a playlist is read up to %lld MB)", arg,
                            static_cast<long long>(st.st_size >> 20), static_cast<long long>(kMaxPlaylistBytes >> 20));
            if (::access(arg, R_OK) != 0)
                return fail("cannot read the playlist '%s': %s", arg, std::strerror(errno));
            const QStringList entries = readPlaylist(playlist);
            if (entries.isEmpty())
                return fail("the playlist '%s' names no file that can be loaded", arg);
            fills.push_back({entries, LengthScanner::scanKeyFor(playlist)});
        } else {
            if (fills.empty() || !fills.back().scanKey.isEmpty())
                fills.push_back({});
            fills.back().paths << path;
        }
    }

    // Rows are written as they are made: a long playlist's rows need not all
    // be held at once. Facts are read once per distinct file: a playlist may
    // name the same file many times.
    LengthScanner scanner(cacheFolderFor(args->dataDir));
    QHash<QString, FileFacts> factsOf;
    const auto factsFor = [&factsOf](const QString &path) -> const FileFacts & {
        auto it = factsOf.find(path);
        if (it == factsOf.end())
            it = factsOf.insert(path, readFileFacts(path));
        return *it;
    };
    bool first = true;
    if (args->json)
        std::fputs("[", stdout);
    quint64 fillId = 0;
    for (const Fill &fill : fills) {
        const std::vector<MeasuredLength> lengths = scan(scanner, ++fillId, fill);
        for (qsizetype i = 0; i < fill.paths.size(); ++i) {
            const FileFacts &facts = factsFor(fill.paths[i]);
            const MeasuredLength length = lengths[std::size_t(i)];
            if (args->json) {
                // JSON text cannot hold bytes that are not text: name and path
                // are shown with U+FFFD for them, and uri is the path's exact
                // bytes, percent-encoded.
                const QJsonObject row{{u"name"_s, displayPath(facts.fileName)},
                                      {u"path"_s, displayPath(facts.fullName)},
                                      {u"uri"_s, QString::fromLatin1("file://" + encodePath(facts.fullName).toPercentEncoding("/"))},
                                      {u"size"_s, facts.size},
                                      {u"type"_s, facts.type},
                                      {u"frames"_s, qint64(length.frames)},
                                      {u"rate"_s, length.sampleRate},
                                      {u"seconds"_s, length.seconds()}};
                std::printf("%s\n  %s", first ? "" : ",", QJsonDocument(row).toJson(QJsonDocument::Compact).constData());
            } else {
                std::printf("%s\t%s\t%" PRId64 "\t%s\t%" PRId64 "\t%d\t%.6f\n", tsvField(displayPath(facts.fileName).toUtf8()).c_str(),
                            tsvField(encodePath(facts.fullName)).c_str(), std::int64_t(facts.size),
                            tsvField(facts.type.toUtf8()).c_str(), std::int64_t(length.frames), length.sampleRate,
                            length.seconds());
            }
            first = false;
        }
    }
    if (args->json)
        std::fputs(first ? "]\n" : "\n]\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail("cannot write the list: %s", std::strerror(errno));
    return 0;
}

} // namespace loopdeck::cli
