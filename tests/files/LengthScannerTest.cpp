// The length scanner: results in order and only of the current fill, the cache
// reused, invalidated and rewritten, and stopping that never waits on the
// receiving thread.

#include "files/FileFacts.h"
#include "files/LengthScanner.h"

#include "SilentWav.h"
#include "common/RecordTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>

using namespace Qt::StringLiterals;

namespace loopdeck {
namespace {

// One delivery of lengthMeasured, kept with its fill number so that a test can tell the results of
// several scans apart. The tests expect index to count from 1.
struct Result
{
    quint64 fillId;
    int index;
    MeasuredLength length;
};

// What a scanner delivered, in the order it arrived.
class Received
{
public:
    // The lambdas hold this object's address, so it must stay where it is while the scanner can
    // deliver. With the scanner as context object they run in the scanner's thread, here the
    // test's own, so the vectors need no lock.
    explicit Received(LengthScanner &scanner)
    {
        QObject::connect(&scanner, &LengthScanner::lengthMeasured, &scanner,
                         [this](quint64 fill, int index, MeasuredLength length) { lengths.push_back({fill, index, length}); });
        QObject::connect(&scanner, &LengthScanner::finished, &scanner,
                         [this](quint64 fill, bool complete) { finished.push_back({fill, complete}); });
    }

    // True for any reported end, complete or not; the flag stays in finished for tests that
    // compare it.
    bool hasFinished(quint64 fill) const
    {
        return std::any_of(finished.begin(), finished.end(), [&](const auto &f) { return f.first == fill; });
    }
    // Keeps the order of arrival and does not sort by index, so comparing the result with a list
    // also checks the delivery order.
    std::vector<std::int64_t> framesOf(quint64 fill) const
    {
        std::vector<std::int64_t> frames;
        for (const Result &r : lengths) {
            if (r.fillId == fill)
                frames.push_back(r.length.frames);
        }
        return frames;
    }
    std::vector<int> indexesOf(quint64 fill) const
    {
        std::vector<int> indexes;
        for (const Result &r : lengths) {
            if (r.fillId == fill)
                indexes.push_back(r.index);
        }
        return indexes;
    }

    std::vector<Result> lengths;
    // The fill number and the complete flag of each reported end.
    std::vector<std::pair<quint64, bool>> finished;
};

// Gives each test its own folder of five files, an empty cache location and a scanner whose
// measurements are counted. Tests may change paths before a scan.
class LengthScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        // Lengths 1000, 2000, ... frames, and a file that is no audio (length 0).
        for (int i = 1; i <= 4; ++i)
            paths << writeSilentWavFrames(folder + u"take%1.wav"_s.arg(i), std::uint32_t(1000 * i));
        // The extension says audio but the content does not, so measuring yields 0.
        paths << folder + u"notes.mp3"_s;
        QFile notes(paths.back());
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not audio");
        // Closing writes out the buffered bytes before a scan can look at the file.
        notes.close();
        scanKey = LengthScanner::scanKeyFor(folder);
        // Wraps the real measurement to count its calls. A file answered from the cache does not
        // get here, so measured tells how many files the cache did not spare.
        scanner.setMeasure([this](const QString &path, const std::atomic<bool> &stop) {
            ++measured;
            return measureFileLength(path, &stop);
        });
    }

    // Runs the event loop until the fill's scan has reported its end.
    bool runUntilFinished(quint64 fill)
    {
        // Waiting has to process events, because the results are queued to this thread. Gives up
        // and returns false after 60 seconds.
        return QTest::qWaitFor([&] { return received.hasFinished(fill); }, 60000);
    }

    // Resets the counter, so measured afterwards covers this scan alone. Each call needs a fill
    // number not used before: received keeps old results, and an old end would stop the wait at
    // once.
    std::vector<std::int64_t> scanOnce(quint64 fill)
    {
        measured = 0;
        scanner.start(fill, paths, scanKey);
        EXPECT_TRUE(scanner.isScanning());
        EXPECT_TRUE(runUntilFinished(fill));
        EXPECT_FALSE(scanner.isScanning());
        return received.framesOf(fill);
    }

    QTemporaryDir dir;
    // Built from dir, so it must be declared after it. The closing slash matters, as file names
    // are appended directly.
    const QString folder = dir.path() + u"/music/"_s;
    const QString cacheFolder = dir.path() + u"/cache/"_s;
    QString scanKey;
    QStringList paths;
    // Atomic because the scanner measures on another thread. Declared before scanner, so it is
    // destroyed after the scanner that counts in it.
    std::atomic<int> measured{0};
    LengthScanner scanner{cacheFolder};
    Received received{scanner};
};

// Frames of the files from SetUp, in the order of paths; the last is notes.mp3.
const std::vector<std::int64_t> kLengths = {1000, 2000, 3000, 4000, 0};

TEST_F(LengthScannerTest, DeliversEveryLengthInOrderThenFinishesAndWritesTheCache)
{
    LengthScanner &s = scanner;
    const Received &got = received;
    EXPECT_EQ(scanOnce(7), kLengths);
    EXPECT_EQ(got.framesOf(7), kLengths);
    EXPECT_EQ(got.indexesOf(7), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(got.lengths.front().length.sampleRate, 44100);
    EXPECT_EQ(got.finished, (std::vector<std::pair<quint64, bool>>{{7, true}}));
    EXPECT_FALSE(s.isScanning());

    RecordTable cache;
    // The file name is spelled out here instead of taken from cachePath, which pins it as an
    // underscore and the key.
    ASSERT_EQ(cache.load(cacheFolder + u"_"_s + scanKey), RecordTable::LoadResult::Loaded);
    ASSERT_EQ(cache.recordCount(), 5);
    // Records count from 0 and delivered indexes from 1, so record 1 is the second file,
    // take2.wav.
    EXPECT_EQ(cache.textValue(1, u"filename"_s), u"take2.wav"_s);
    EXPECT_EQ(cache.textValue(1, u"fullname"_s), paths[1]);
    EXPECT_EQ(cache.textValue(1, u"type"_s), u"Wav"_s);
    // 44 header bytes and 2000 frames of 4 bytes: 8044.
    EXPECT_EQ(cache.intValue(1, u"size"_s), 44 + 2000 * 4);
    // The length is stored in days: 2000 frames at 44100 Hz are about 0.045 seconds, divided by
    // the 86400 seconds of a day.
    EXPECT_DOUBLE_EQ(cache.doubleValue(1, u"length"_s), 2000.0 / 44100 / 86400);

    // An empty fill starts nothing, reports its end and writes no cache.
    s.start(8, {}, LengthScanner::scanKeyFor(u"/empty/"_s));
    ASSERT_TRUE(runUntilFinished(8));
    EXPECT_TRUE(got.framesOf(8).empty());
    EXPECT_FALSE(QFile::exists(s.cachePath(LengthScanner::scanKeyFor(u"/empty/"_s))));
}

TEST_F(LengthScannerTest, ScanKeysAreThePathHashOfTheSource)
{
    // Fixed values, since a cache file is found again only by its key: another hash would leave
    // the existing caches unused.
    EXPECT_EQ(LengthScanner::scanKeyFor(u"recent"_s), u"1701042656"_s);
    EXPECT_EQ(LengthScanner::scanKeyFor(u"abc"_s), u"6513249"_s);
    EXPECT_EQ(scanner.cachePath(u"1701042656"_s), cacheFolder + u"_1701042656"_s);
}

TEST_F(LengthScannerTest, CacheSparesUnchangedFilesAndMeasuresChangedOnes)
{
    std::atomic<int> &count = measured;
    auto scan = [&](quint64 fill) { return scanOnce(fill); };

    EXPECT_EQ(scan(1), kLengths);
    EXPECT_EQ(count.load(), 5);
    // Only the file without a length is measured again: a cached 0 is no result.
    EXPECT_EQ(scan(2), kLengths);
    EXPECT_EQ(count.load(), 1);

    // A file replaced by a longer one of another size is measured again.
    writeSilentWavFrames(paths[1], 2500);
    EXPECT_EQ(scan(3), (std::vector<std::int64_t>{1000, 2500, 3000, 4000, 0}));
    // take2.wav, now 10044 bytes instead of 8044, and notes.mp3.
    EXPECT_EQ(count.load(), 2);

    // Grown by exactly 4 GiB (a hole after its audio), its size has the same low
    // 32 bits: the whole size tells it apart. The record keeps both.
    ASSERT_TRUE(QFile::resize(paths[2], QFileInfo(paths[2]).size() + (qint64(1) << 32)));
    EXPECT_EQ(scan(4), (std::vector<std::int64_t>{1000, 2500, 3000, 4000, 0}));
    EXPECT_EQ(count.load(), 2);
    RecordTable cache;
    ASSERT_EQ(cache.load(scanner.cachePath(scanKey)), RecordTable::LoadResult::Loaded);
    // The size field holds only the low 32 bits, 12044, the same as before the file grew; size64
    // holds 4294979340.
    EXPECT_EQ(cache.intValue(2, u"size"_s), 44 + 3000 * 4);
    EXPECT_EQ(cache.doubleValue(2, u"size64"_s), double((qint64(1) << 32) + 44 + 3000 * 4));
    EXPECT_EQ(scan(5), (std::vector<std::int64_t>{1000, 2500, 3000, 4000, 0}));
    // Only notes.mp3 again: the large size read back from the cache matches the file.
    EXPECT_EQ(count.load(), 1);

    // The same name in another letter case is another file.
    const QString upper = folder + u"TAKE1.wav"_s;
    // Same length and size as take1.wav, so only the path can tell the two apart.
    writeSilentWavFrames(upper, 1000);
    paths[0] = upper;
    scan(6);
    EXPECT_EQ(count.load(), 2);
}

TEST_F(LengthScannerTest, AFileNamedManyTimesIsMeasuredOncePerScan)
{
    // A playlist's rows: take2, take1, take2, notes, take2, take1.
    paths = {paths[1], paths[0], paths[1], paths[4], paths[1], paths[0]};
    EXPECT_EQ(scanOnce(1), (std::vector<std::int64_t>{2000, 1000, 2000, 0, 2000, 1000}));
    // Three different files for six rows, yet every row gets its result.
    EXPECT_EQ(measured.load(), 3);
    RecordTable cache;
    ASSERT_EQ(cache.load(scanner.cachePath(scanKey)), RecordTable::LoadResult::Loaded);
    // The cache has a record for each row, repeated files included; record 4 is the fifth row.
    ASSERT_EQ(cache.recordCount(), 6);
    EXPECT_EQ(cache.intValue(4, u"index"_s), 5);
    EXPECT_EQ(cache.textValue(4, u"filename"_s), u"take2.wav"_s);
}

TEST_F(LengthScannerTest, DamagedOrForeignCacheFilesAreIgnoredAndRewritten)
{
    // A well-formed table with the right paths and sizes, but without fields such as filename and
    // size64 that a length cache has.
    RecordTable foreign({{u"index"_s, RecordTable::FieldType::Integer},
                         {u"fullname"_s, RecordTable::FieldType::Text},
                         {u"size"_s, RecordTable::FieldType::Integer},
                         {u"length"_s, RecordTable::FieldType::DateTime}});
    for (const QString &path : paths) {
        const int r = foreign.appendRecord();
        foreign.setValue(r, u"fullname"_s, path);
        foreign.setValue(r, u"size"_s, QFileInfo(path).size());
    }
    // The first half of a valid table, as if writing had been cut short.
    const QByteArray damagedBytes = foreign.toBytes().left(foreign.toBytes().size() / 2);
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"damaged", damagedBytes}, {"another layout", foreign.toBytes()}, {"garbage", QByteArray(3000, '\xff')}};

    quint64 fill = 10;
    for (const auto &c : cases) {
        const QString cacheFile = scanner.cachePath(scanKey);
        // No scan has run before the first case, and opening a file does not create its folder.
        QDir().mkpath(cacheFolder);
        QFile f(cacheFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();

        EXPECT_EQ(scanOnce(++fill), kLengths) << c.what;
        // All five are measured, so nothing was taken from the bad file.
        EXPECT_EQ(measured.load(), 5) << c.what;
        RecordTable rewritten;
        EXPECT_EQ(rewritten.load(cacheFile), RecordTable::LoadResult::Loaded) << c.what;
        EXPECT_EQ(rewritten.fields(), lengthCacheFields()) << c.what;
        EXPECT_EQ(scanOnce(++fill), kLengths) << c.what;
        // One measurement, for notes.mp3, shows that the rewritten cache is really used.
        EXPECT_EQ(measured.load(), 1) << c.what;
    }
}

TEST_F(LengthScannerTest, AReplacedFillsPendingResultsAreDroppedAndItWritesNoCache)
{
    // The first scan holds at its third file until it is told to stop; by then the
    // results of the first two files wait, undelivered, in this thread's queue.
    std::binary_semaphore atThirdFile{0};
    const QString oldKey = LengthScanner::scanKeyFor(u"/old/"_s);
    // Replaces the counting measurement. It refers to the local semaphore, so no scan may outlast
    // this test body. A scan that includes paths[2] ends only by being stopped.
    scanner.setMeasure([&](const QString &path, const std::atomic<bool> &stop) {
        if (path == paths[2]) {
            atThirdFile.release();
            while (!stop)
                std::this_thread::yield();
        }
        return measureFileLength(path, &stop);
    });
    scanner.start(1, paths, oldKey);
    // Blocks without running the event loop, so the first two results stay queued.
    atThirdFile.acquire();

    // This thread stops the scan while its results are pending: no deadlock.
    const QStringList newPaths{paths[3], paths[0]};
    // The new list leaves out paths[2], or this scan would hold as well and never finish.
    scanner.start(2, newPaths, scanKey);
    ASSERT_TRUE(runUntilFinished(2));
    // The event loop has run since, so the queued results were dropped and are not merely late.
    EXPECT_TRUE(received.framesOf(1).empty());
    EXPECT_FALSE(received.hasFinished(1));
    EXPECT_EQ(received.framesOf(2), (std::vector<std::int64_t>{4000, 1000}));
    EXPECT_FALSE(QFile::exists(scanner.cachePath(oldKey)));
    EXPECT_TRUE(QFile::exists(scanner.cachePath(scanKey)));

    // stop() alone: nothing of the scan arrives afterwards.
    scanner.start(3, paths, oldKey);
    // The earlier acquire took the semaphore back to 0, so this waits for the third scan to reach
    // its file.
    atThirdFile.acquire();
    scanner.stop();
    EXPECT_FALSE(scanner.isScanning());
    // Gives leftover deliveries their chance to arrive; without it the checks below would pass
    // even if some were still queued.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(received.framesOf(3).empty());
    EXPECT_FALSE(received.hasFinished(3));
    EXPECT_FALSE(QFile::exists(scanner.cachePath(oldKey)));
}

TEST_F(LengthScannerTest, DestroyingTheScannerStopsItsScan)
{
    std::binary_semaphore atSecondFile{0};
    // A scanner of its own, on the heap, so that the test can destroy it in the middle of a scan.
    auto s = std::make_unique<LengthScanner>(cacheFolder);
    s->setMeasure([&](const QString &path, const std::atomic<bool> &stop) {
        if (path == paths[1]) {
            atSecondFile.release();
            while (!stop)
                std::this_thread::yield();
        }
        return measureFileLength(path, &stop);
    });
    Received got(*s);
    s->start(1, paths, scanKey);
    // By now the first file's result is pending and the scan is holding at the second.
    atSecondFile.acquire();
    // The destructor has to tell the measurement to stop, or its loop would spin forever.
    s.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // Not even the first file's finished result arrives once the scanner is gone.
    EXPECT_TRUE(got.lengths.empty());
    EXPECT_FALSE(QFile::exists(cacheFolder + u"_"_s + scanKey));
}

} // namespace
} // namespace loopdeck
