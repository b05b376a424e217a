// loopdeck-cli beats FILE [--json] [--data-dir DIR]: the file's beat grid and
// key, as the window shows them: the tempo, beats per bar, the key and how sure
// it is, the confidence, and every beat with its bar. A file with no steady beat
// is a result ("No steady beat found", no beats), not a failure.

#include "cli/Commands.h"

#include "beats/FileGrid.h"
#include "common/DataFolder.h"
#include "common/PathCodec.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace loopdeck::cli {

namespace {

constexpr char kBeatsUsage[] = "usage: loopdeck-cli beats FILE [--json] [--data-dir DIR]";

// The grid cache of the data folder, when that folder exists: a command line
// run never creates one.
QString cacheFolderFor(const char *dataDir)
{
    const QString folder = DataFolder::resolve(
        dataDir ? decodePath(dataDir) : QString(), QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Loopdeck"_s);
    if (!QFileInfo(folder).isDir())
        return {};
    return DataFolder(folder).cacheFolder();
}

const char *sourceName(const beats::BeatGrid &grid)
{
    // Whatever is not Midi is reported as analysis.
    return grid.source == beats::GridSource::Midi ? "midi" : "analysis";
}

void printJson(const char *path, const beats::BeatGrid &grid)
{
    QJsonArray beatList;
    // The frame is made a double before the division to keep the fraction: frame 22050 at rate
    // 44100 gives 0.5 seconds. The whole frame number goes out beside it as the exact position.
    for (const beats::Beat &b : grid.beats)
        beatList.append(QJsonObject{{u"seconds"_s, double(b.frame) / grid.sampleRate},
                                    {u"frame"_s, qint64(b.frame)},
                                    {u"bar"_s, b.bar},
                                    {u"beat"_s, b.beatInBar},
                                    {u"barStart"_s, b.startsBar()}});
    // A tempo, bar length or key that was not found is written as null instead of being left out,
    // so a script finds the same members in either case and can test "steady" first.
    QJsonObject out{{u"file"_s, displayPath(decodePath(path))},
                    {u"rate"_s, grid.sampleRate},
                    {u"frames"_s, qint64(grid.lengthFrames)},
                    {u"steady"_s, grid.hasBeats()},
                    {u"bpm"_s, grid.hasBeats() ? QJsonValue(grid.bpm) : QJsonValue()},
                    {u"beatsPerBar"_s, grid.hasBeats() ? QJsonValue(grid.beatsPerBar) : QJsonValue()},
                    {u"key"_s, grid.key.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(grid.key))},
                    {u"keySure"_s, grid.keyIsSure()},
                    {u"keyCertainty"_s, grid.keyCertainty},
                    {u"confidence"_s, grid.confidence},
                    {u"source"_s, QString::fromLatin1(sourceName(grid))},
                    {u"beats"_s, beatList}};
    // The one member that comes and goes: it is added only when there are no beats.
    if (!grid.hasBeats())
        out.insert(u"message"_s, QString::fromLatin1(beats::kNoSteadyBeat));
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
}

void printText(const beats::BeatGrid &grid)
{
    // Without beats the same two lines are still printed, with the message or a dash as the value,
    // so the summary keeps its line order.
    if (grid.hasBeats()) {
        std::printf("tempo: %.2f BPM\n", grid.bpm);
        std::printf("beats per bar: %d\n", grid.beatsPerBar);
    } else {
        std::printf("tempo: %s\n", beats::kNoSteadyBeat);
        std::printf("beats per bar: -\n");
    }
    if (grid.key.empty())
        std::printf("key: -\n");
    else
        std::printf("key: %s%s (certainty %.2f)\n", grid.key.c_str(), grid.keyIsSure() ? "" : ", unsure",
                    grid.keyCertainty);
    std::printf("confidence: %.2f\n", grid.confidence);
    std::printf("source: %s\n", sourceName(grid));
    std::printf("beats: %zu\n", grid.beats.size());
    // The summary above is printed for any grid; the blank line, column heads and rows follow only
    // when there are beats to list.
    if (!grid.hasBeats())
        return;
    std::printf("\nseconds\tframe\tbar\tbeat\tbar start\n");
    // One tab-separated row per beat. The frame is cast to std::int64_t because PRId64 must match
    // the argument's exact type.
    for (const beats::Beat &b : grid.beats)
        std::printf("%.6f\t%" PRId64 "\t%d\t%d\t%s\n", double(b.frame) / grid.sampleRate, std::int64_t(b.frame), b.bar,
                    b.beatInBar, b.startsBar() ? "yes" : "no");
}

} // namespace

int runBeats(int argc, char *argv[])
{
    const char *path = nullptr;
    const char *dataDir = nullptr;
    bool json = false;
    bool optionsEnded = false;
    // Word 0 is already an argument here, not the command's name, so the loop must not skip it.
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        // Only the first "--" ends the options; after it, "--json" or even another "--" is taken
        // as the file name. A --data-dir with no word after it matches no branch, since it starts
        // with a dash, and ends in the usage error, as do an empty word and a second file.
        if (!optionsEnded && std::strcmp(a, "--") == 0)
            optionsEnded = true;
        else if (!optionsEnded && std::strcmp(a, "--json") == 0)
            json = true;
        else if (!optionsEnded && std::strcmp(a, "--data-dir") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else if (!path && (optionsEnded || a[0] != '-') && a[0] != '\0')
            path = a;
        else
            return usageError("%s", kBeatsUsage);
    }
    if (!path)
        return usageError("%s", kBeatsUsage);

    // Two kinds of trouble come back: an error means there is no grid and ends the command, while
    // a cacheError leaves a grid that can be shown.
    const beats::FileGrid result = beats::gridForFile(decodePath(path), cacheFolderFor(dataDir));
    if (!result.ok())
        return fail("cannot find the beats of '%s': %s", path, result.error.toLocal8Bit().constData());
    // Goes to stderr so that the JSON or the table on stdout stays whole for a program reading it.
    if (!result.cacheError.isEmpty())
        std::fprintf(stderr, "loopdeck-cli: %s\n", result.cacheError.toLocal8Bit().constData());
    if (json)
        printJson(path, result.grid);
    else
        printText(result.grid);
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier. Without this test a cut-off report would still exit with 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail("cannot write the beats: %s", std::strerror(errno));
    return 0;
}

} // namespace loopdeck::cli
