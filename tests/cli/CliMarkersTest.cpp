// The command line's markers: listing a file's store, writing it as a CUE sheet,
// label track or practice file, and reading such files back into the store.
#include "CliTestSupport.h"

#include "common/DataFolder.h"
#include "markers/MarkerCollection.h"
#include "markers/MarkerStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the `markers` command on a silent recording and checks its exit code, its output and the
// store it leaves behind. A test first puts markers into the store through MarkerStore, then runs
// the command on the same data folder, and at last reads the listing, the loaded records or the
// raw store bytes. Tests count in frames while the store counts in bytes, so positions are doubled
// on the way in. Exit code 2 stands for a wrong or undecided command line, 1 for a run that
// failed.
constexpr std::int64_t kFrames = 10 * 44100; // the audio: 10 s, mono, 2 bytes a frame
// A store's path depends on the recording's byte length as well as its name, here 441000 * 2 =
// 882000. Every WAV a test makes must therefore have kFrames frames, or storePath() looks in the
// wrong place.
constexpr std::int64_t kLength = kFrames * 2;

struct Stored
{
    // Doubled to a byte position when stored: 66150 becomes 132300.
    std::int64_t frame;
    QString name;
    bool loopStart = false, loopEnd = false;
};

class CliMarkers : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a usable folder.
        ASSERT_TRUE(dir.isValid());
        audio = writeMonoWav(dir.filePath(u"take 3.wav"_s), QVector<qint16>(kFrames, 0));
        data = dir.filePath(u"data"_s);
    }

    // Built anew from `data` on each call, so a test that reassigns `data` moves the store and the
    // command's --data-dir together.
    MarkerStore store() const { return MarkerStore(DataFolder(data).markersFolder()); }
    QString storePath(const QString &file) const { return store().pathFor(file, kLength); }

    // Through the program's own store writer, as the player stores them.
    void storeMarkers(const QString &file, const std::vector<Stored> &markers) const
    {
        MarkerCollection c;
        for (const Stored &s : markers) {
            // The index is used up before the next marker is added, so nothing here depends on it
            // staying valid afterwards.
            const int i = c.addMarker(s.frame * 2, false);
            c.at(i).markerName = s.name;
            c.at(i).isLoopStart = s.loopStart;
            c.at(i).isLoopEnd = s.loopEnd;
        }
        QString error;
        // ASSERT leaves only this helper; the calling test is marked as failed but goes on.
        ASSERT_TRUE(store().save(file, kLength, c, &error)) << error.toStdString();
    }

    std::vector<MarkerRecord> loaded(const QString &file) const
    {
        // A store that does not load gives an empty list, so tests assert the size before they
        // index into it.
        const auto l = store().load(storePath(file));
        return l ? l->markers : std::vector<MarkerRecord>{};
    }

    QByteArray storeBytes(const QString &file) const
    {
        // The placeholder keeps a store that cannot be opened apart from one that is empty.
        QFile f(storePath(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

    // The file is closed when `f` goes out of scope, so its text is on disk before the command
    // gets the returned path. A folder within `name` must exist already.
    QString write(const QString &name, const QByteArray &text) const
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }

    CliResult markers(const QString &file, const QStringList &more = {}) const
    {
        return cli(QStringList{u"markers"_s, file, u"--data-dir"_s, data} + more);
    }

    QTemporaryDir dir;
    QString audio, data;
};

} // namespace

TEST_F(CliMarkers, ListsTheStoredMarkersInTimeOrderWithTheirRegions)
{
    // Given out of time order, so the listing has to sort them. A region bears the number of the
    // marker it starts at: the marker at frame 0 opens region 1 with no empty region before it,
    // and the one on the last frame opens none, shown as "-" and as null in JSON.
    storeMarkers(audio, {{66150, u"Verse\tÜ"_s, false, true}, {0, u"Start"_s, true}, {22050, u"Intro"_s},
                         {kFrames - 1, u"last"_s}});
    const CliResult r = markers(audio);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Name, seconds, frame and region, split by tabs; 66150 / 44100 gives 1.500000. The tab inside
    // a name is written as a backslash and a t, or it would add a column; JSON needs no such rule
    // and gives the name back with its tab.
    EXPECT_EQ(QString::fromUtf8(r.out), u"Start\t0.000000\t0\t1\n"
                                        u"Intro\t0.500000\t22050\t2\n"
                                        u"Verse\\tÜ\t1.500000\t66150\t3\n"
                                        u"last\t9.999977\t440999\t-\n"_s);

    const CliResult j = markers(audio, {u"--json"_s});
    ASSERT_EQ(j.code, 0) << j.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(j.out).array();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2].toObject()[u"name"_s].toString(), u"Verse\tÜ"_s);
    EXPECT_EQ(rows[2].toObject()[u"frame"_s].toInteger(), 66150);
    EXPECT_EQ(rows[2].toObject()[u"seconds"_s].toDouble(), 1.5);
    EXPECT_EQ(rows[2].toObject()[u"region"_s].toInteger(), 3);
    EXPECT_TRUE(rows[2].toObject()[u"loopEnd"_s].toBool());
    EXPECT_TRUE(rows[3].toObject()[u"region"_s].isNull());

    // A file with no store lists nothing.
    const CliResult none = markers(writeMonoWav(dir.filePath(u"fresh.wav"_s), QVector<qint16>(kFrames, 0)));
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.isEmpty());
}

TEST_F(CliMarkers, EveryFormatCarriesTheStoreToAnotherFile)
{
    // None of these frames falls on the 1/75 s grid of CUE times, which is 588 frames at 44100 Hz:
    // 12345 is 20 * 588 + 585. An export that kept only the grid time would come back with another
    // frame number and fail the comparison.
    const std::vector<Stored> original = {
        {12345, u"Bar 1 – ü"_s, true}, {3, u"count-in"_s}, {300001, u"Solo"_s, false, true}, {kFrames - 1, u"end"_s}};
    storeMarkers(audio, original);
    // The plain listing shows no loop flags, so this comparison covers names, positions and
    // regions only.
    const QByteArray listed = markers(audio).out;
    for (const QString &ext : {u"cue"_s, u"txt"_s, u"json"_s}) {
        SCOPED_TRACE(ext.toStdString());
        const QString out = dir.filePath(u"out."_s + ext);
        const CliResult e = markers(audio, {u"--export"_s, out});
        ASSERT_EQ(e.code, 0) << e.err.toStdString();
        // Another recording of the same length: its store gets the same markers.
        const QString copy = writeMonoWav(dir.filePath(u"copy-"_s + ext + u".wav"_s), QVector<qint16>(kFrames, 0));
        // The copy has no store yet, so neither --replace nor --add is needed.
        const CliResult i = markers(copy, {u"--import"_s, out});
        ASSERT_EQ(i.code, 0) << i.err.toStdString();
        EXPECT_EQ(markers(copy).out, listed);
    }
    // The practice file also keeps the loop.
    std::vector<MarkerRecord> back = loaded(dir.filePath(u"copy-json.wav"_s));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_TRUE(back[1].isLoopStart); // 12345, second in time order
    EXPECT_TRUE(back[2].isLoopEnd);
}

TEST_F(CliMarkers, ImportIntoAFileWithMarkersAsksForReplaceOrAdd)
{
    storeMarkers(audio, {{44100, u"kept"_s, true}, {88200, u"also kept"_s, false, true}});
    const QByteArray before = storeBytes(audio);
    // Two labels, one on a kept marker's position, and one past the end.
    const QString labels = write(u"in.txt"_s, "2.000000\t2.000000\tsame place\n"
                                              "3.000000\t3.000000\tnew\n"
                                              "12.000000\t12.000000\tpast the end\n");

    const CliResult ask = markers(audio, {u"--import"_s, labels});
    EXPECT_EQ(ask.code, 2);
    EXPECT_TRUE(ask.err.contains("--replace")) << ask.err.toStdString();
    EXPECT_TRUE(ask.err.contains("--add"));
    // Asking must leave the store as it was, byte for byte.
    EXPECT_EQ(storeBytes(audio), before);

    const CliResult add = markers(audio, {u"--import"_s, labels, u"--add"_s, u"--json"_s});
    ASSERT_EQ(add.code, 0) << add.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(add.out).object();
    // Two kept markers and "new" make 3. The label at 2 s is merged into "also kept", whose name
    // stays, and the one at 12 s is dropped.
    EXPECT_EQ(summary[u"stored"_s].toInt(), 3);
    EXPECT_EQ(summary[u"imported"_s].toInt(), 1);
    EXPECT_EQ(summary[u"pastEnd"_s].toInt(), 1);
    EXPECT_EQ(summary[u"merged"_s].toInt(), 1);
    std::vector<MarkerRecord> m = loaded(audio);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].markerName, u"kept"_s);
    EXPECT_TRUE(m[0].isLoopStart);
    EXPECT_EQ(m[1].markerName, u"also kept"_s);
    EXPECT_EQ(m[2].markerName, u"new"_s);
    EXPECT_EQ(m[2].position, 3 * 44100 * 2);

    // Starts from the three markers the --add run left. Now the label at 2 s has nothing to merge
    // with, so it keeps its own name and carries no loop flag.
    const CliResult replace = markers(audio, {u"--import"_s, labels, u"--replace"_s});
    ASSERT_EQ(replace.code, 0) << replace.err.toStdString();
    EXPECT_TRUE(replace.out.contains("1 past the end")) << replace.out.toStdString();
    m = loaded(audio);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].markerName, u"same place"_s);
    EXPECT_FALSE(m[0].isLoopStart);
    EXPECT_EQ(m[1].markerName, u"new"_s);
}

TEST_F(CliMarkers, ARefusedFileOrAFailedWriteStoresNothing)
{
    storeMarkers(audio, {{44100, u"kept"_s}});
    const QByteArray before = storeBytes(audio);
    const QString good = write(u"good.txt"_s, "1.000000\t1.000000\tfine\n");
    const QString bad = write(u"bad.cue"_s, "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:99:00\n");
    // The good file comes first, so the unchanged store shows that nothing is written until every
    // file has been read. The bad one fails on its third line, where the seconds are 99.
    const CliResult r = markers(audio, {u"--import"_s, good, bad, u"--replace"_s});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("bad.cue:3: ")) << r.err.toStdString();
    EXPECT_EQ(storeBytes(audio), before);

    // A data folder whose markers/ cannot be made: the failure is told.
    data = dir.filePath(u"blocked"_s);
    QDir().mkpath(data);
    write(u"blocked/markers"_s, "a file, not a folder");
    // This data folder has no store, so the run is not stopped by the replace-or-add question and
    // gets as far as writing.
    const CliResult w = markers(audio, {u"--import"_s, good});
    EXPECT_EQ(w.code, 1);
    EXPECT_TRUE(w.err.contains("cannot store the markers")) << w.err.toStdString();
}

TEST_F(CliMarkers, WrongCommandLinesAreUsageErrors)
{
    // With a marker stored, the export cases below cannot fail merely for having nothing to
    // export.
    storeMarkers(audio, {{44100, u"a"_s}});
    const QString labels = write(u"in.txt"_s, "1.0\t1.0\tx\n");
    // In order: an unknown ending to write, an unknown ending to read, --import without a file,
    // --replace without --import, both ways of importing at once, import together with export, and
    // an unknown option.
    const QList<QStringList> bad = {
        {u"--export"_s, dir.filePath(u"out.mp3"_s)},
        {u"--import"_s, dir.filePath(u"in.csv"_s), u"--add"_s},
        {u"--import"_s},
        {u"--replace"_s},
        {u"--import"_s, labels, u"--replace"_s, u"--add"_s},
        {u"--import"_s, labels, u"--add"_s, u"--export"_s, dir.filePath(u"o.cue"_s)},
        {u"--frobnicate"_s},
    };
    for (const QStringList &args : bad) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliResult r = markers(audio, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(r.err.isEmpty());
    }
    // Nothing stored to export.
    const QString bare = writeMonoWav(dir.filePath(u"bare.wav"_s), QVector<qint16>(kFrames, 0));
    const CliResult none = markers(bare, {u"--export"_s, dir.filePath(u"o.cue"_s)});
    EXPECT_EQ(none.code, 2);
    // The import-with-export case above named the same file, so this also shows that it wrote
    // nothing.
    EXPECT_FALSE(QFile::exists(dir.filePath(u"o.cue"_s)));
}
