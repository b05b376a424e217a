// The length scan of a folder as the file list runs it: the folder's audio files
// through the length scanner, first with an empty cache (every file measured),
// then again (every file a cache hit). Prints the wall-clock time of each pass
// and, with --lengths, every file's length for checking against other tools.
//
// Usage: bench_length_scan FOLDER CACHE_FOLDER [--lengths]
// CACHE_FOLDER should be empty (or missing) for the first pass to measure all.

#include "files/FolderListing.h"
#include "files/LengthScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace loopdeck;

namespace {

struct Pass
{
    double ms = 0;
    int measured = 0;
    std::vector<MeasuredLength> lengths;
};

Pass scanOnce(LengthScanner &scanner, quint64 fill, const QStringList &paths, const QString &key)
{
    Pass pass;
    pass.lengths.resize(std::size_t(paths.size()));
    QEventLoop loop;
    QObject::connect(&scanner, &LengthScanner::lengthMeasured, &loop, [&](quint64, int index, MeasuredLength l) {
        pass.lengths[std::size_t(index - 1)] = l;
    });
    QObject::connect(&scanner, &LengthScanner::finished, &loop, [&] { loop.quit(); });
    QElapsedTimer timer;
    timer.start();
    scanner.start(fill, paths, key);
    loop.exec();
    pass.ms = double(timer.nsecsElapsed()) / 1e6;
    return pass;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: bench_length_scan FOLDER CACHE_FOLDER [--lengths]\n", stderr);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    QString cacheFolder = QFile::decodeName(argv[2]);
    if (!cacheFolder.endsWith(u'/'))
        cacheFolder += u'/';
    const bool printLengths = argc > 3 && std::strcmp(argv[3], "--lengths") == 0;

    const QStringList paths = audioFilesIn(folder);
    const QString key = LengthScanner::scanKeyFor(folder.endsWith(u'/') ? folder : folder + u'/');
    LengthScanner scanner(cacheFolder);
    int measured = 0;
    scanner.setMeasure([&measured](const QString &path, const std::atomic<bool> &stop) {
        ++measured;
        return measureFileLength(path, &stop);
    });

    const Pass cold = scanOnce(scanner, 1, paths, key);
    const int coldMeasured = measured;
    measured = 0;
    const Pass warm = scanOnce(scanner, 2, paths, key);

    std::printf("files %lld\nfirst scan (empty cache) %.1f ms, %d measured\nsecond scan (cache) %.1f ms, %d measured\n",
                static_cast<long long>(paths.size()), cold.ms, coldMeasured, warm.ms, measured);
    int differ = 0;
    for (std::size_t i = 0; i < cold.lengths.size(); ++i)
        differ += !(cold.lengths[i] == warm.lengths[i]);
    std::printf("lengths that differ between the passes: %d\n", differ);
    if (printLengths) {
        for (qsizetype i = 0; i < paths.size(); ++i)
            std::printf("%s\t%lld\t%d\n", paths[i].toUtf8().constData(),
                        static_cast<long long>(cold.lengths[std::size_t(i)].frames),
                        cold.lengths[std::size_t(i)].sampleRate);
    }
    return 0;
}
