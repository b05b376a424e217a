// The grid cache: what is written comes back, and anything damaged is ignored
// and made again.

#include "beats/BeatCache.h"
#include "beats/FileGrid.h"

#include "common/AtomicFile.h"

#include "WaveTestSupport.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace loopdeck::beats {
namespace {

// A length in bytes, four to a frame (two 16-bit samples), so kStreamLength / 4 is the 441000
// frames that the grids below carry.
constexpr std::int64_t kStreamLength = 441000 * 4; // 10 s of 44.1 kHz stereo

// A grid with a value set in each field that the save and load tests compare, so one that is lost
// on the way shows up as a difference.
BeatGrid sampleGrid()
{
    BeatGrid grid;
    grid.sampleRate = 44100;
    grid.lengthFrames = kStreamLength / 4;
    // The first three beats are a pickup in bar 0, counted 2, 3, 4; i = 3 gives bar 1, beat 1. The
    // last, i = 18, is bar 4, beat 4 at frame 407925, still inside the 441000 frames.
    for (int i = 0; i < 19; ++i)
        grid.beats.push_back(Beat{11025 + i * 22050, i < 3 ? 0 : (i - 3) / 4 + 1, (i + 1) % 4 + 1});
    grid.bpm = 120.0;
    grid.beatsPerBar = 4;
    grid.key = "E minor";
    grid.keyCertainty = 0.7;
    grid.confidence = 0.8;
    return grid;
}

// A file that cannot be opened reads as empty, the same as a file of no bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that; a failed open ends this helper but not the test
// that called it. Truncating keeps the tail of a longer earlier file from surviving behind shorter
// bytes.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(BeatCache, WhatIsSavedLoadsBack)
{
    QTemporaryDir dir;
    const QString path = beatcache::pathFor(dir.path() + u"/cache/"_s, u"/music/song.mp3"_s, kStreamLength);
    // Beside the peak cache, keyed like it, and never taken for a stale temporary file.
    EXPECT_TRUE(path.endsWith(u".beats"_s));
    EXPECT_FALSE(isStaleTemporaryName(path.section(u'/', -1)));
    // The folder of the music has no part in the name: the same file name and stream length give
    // the same cache file.
    EXPECT_EQ(path, beatcache::pathFor(dir.path() + u"/cache/"_s, u"/elsewhere/song.mp3"_s, kStreamLength));

    // The second grid has no beats. That is a result worth keeping too, and it is saved over the
    // first at the same path.
    for (BeatGrid grid : {sampleGrid(), BeatGrid{44100, kStreamLength / 4, {}, 0.0, 4, "", 0.0, 0.1, {}}}) {
        ASSERT_TRUE(beatcache::save(path, kStreamLength, grid));
        // The last argument is the bytes per frame, which relates the stream length to the frames
        // of the grid.
        const auto loaded = beatcache::load(path, kStreamLength, 4);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, grid);
    }
    // Audio of another length is other audio.
    EXPECT_FALSE(beatcache::load(path, kStreamLength + 4, 4).has_value());
}

TEST(BeatCache, DamagedFilesLoadAsNoCache)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"1234.beats"_s);
    ASSERT_TRUE(beatcache::save(path, kStreamLength, sampleGrid()));
    const QByteArray good = readAll(path);
    // Every edited case starts from this one valid map, so a refusal can be put down to the single
    // thing that was changed.
    const QCborMap goodMap = QCborValue::fromCbor(good).toMap();

    // Works on a copy, so one case's edit does not carry over into the next.
    auto edited = [&](const std::function<void(QCborMap &)> &edit) {
        QCborMap map = goodMap;
        edit(map);
        return map.toCborValue().toCbor();
    };
    auto frames = [](std::initializer_list<qint64> values) {
        QByteArray out;
        for (qint64 v : values)
            out.append(reinterpret_cast<const char *>(&v), 8); // little-endian on every platform we build for
        return out;
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut in half", good.left(good.size() / 2)},
        {"not CBOR", QByteArray("not a cache at all")},
        {"another magic word", edited([](QCborMap &m) { m.insert("magic"_L1, u"Something"_s); })},
        {"another version", edited([](QCborMap &m) { m.insert("version"_L1, beatcache::kVersion + 1); })},
        {"beats out of order", edited([&](QCborMap &m) {
             // Two beats in all three arrays: 16 bytes of frames, 8 of bars, 2 of beatInBar. The
             // lengths agree, which leaves the order 100, 50 as the only damage.
             m.insert("frames"_L1, frames({100, 50}));
             m.insert("bars"_L1, QByteArray(8, 0));
             m.insert("beatInBar"_L1, QByteArray(2, 1));
         })},
        {"a beat past the end", edited([&](QCborMap &m) {
             // kStreamLength counts bytes, so as a frame number it is 1764000, four times the
             // grid's length.
             m.insert("frames"_L1, frames({100, kStreamLength}));
             m.insert("bars"_L1, QByteArray(8, 0));
             m.insert("beatInBar"_L1, QByteArray(2, 1));
         })},
        {"arrays of unequal length", edited([](QCborMap &m) { m.insert("bars"_L1, QByteArray(4, 0)); })},
        {"a rate of zero", edited([](QCborMap &m) { m.insert("rate"_L1, 0); })},
        {"a certainty past 1", edited([](QCborMap &m) { m.insert("keyCertainty"_L1, 2.0); })},
        {"larger than any grid of this length", good + QByteArray(2 * 1024 * 1024, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.bytes);
        EXPECT_FALSE(beatcache::load(path, kStreamLength, 4).has_value());
    }
}

// A 12 s click track at 120 BPM as a WAV file.
QString writeClickWav(const QString &path) { return test::writeClickTrackWav(path, 1, 12, 22050); }

TEST(BeatCache, TheFilePipelineRebuildsADamagedCacheAndSaysWhenItCannotWrite)
{
    QTemporaryDir dir;
    const QString wav = writeClickWav(dir.filePath(u"clicks.wav"_s));
    // Nothing creates this folder beforehand; the first run has to make it for the second to find
    // a cache.
    const QString cache = dir.path() + u"/cache/"_s;

    const FileGrid first = gridForFile(wav, cache);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_EQ(first.origin, GridOrigin::Analysis);
    ASSERT_TRUE(first.grid.hasBeats());
    EXPECT_TRUE(first.cacheError.isEmpty());

    const FileGrid second = gridForFile(wav, cache);
    EXPECT_EQ(second.origin, GridOrigin::Cache);
    EXPECT_EQ(second.grid, first.grid);

    const QString cachePath = beatcache::pathFor(cache, wav, first.streamLength);
    // Twenty bytes cut the CBOR off in its middle. The origin of the next run tells whether the
    // stump was refused.
    writeAll(cachePath, readAll(cachePath).left(20));
    const FileGrid rebuilt = gridForFile(wav, cache);
    EXPECT_EQ(rebuilt.origin, GridOrigin::Analysis);
    EXPECT_EQ(rebuilt.grid, first.grid);
    // The file is mono 16-bit, hence 2 bytes per frame. An empty optional would compare unequal,
    // so this also proves that the load worked.
    EXPECT_EQ(beatcache::load(cachePath, first.streamLength, 2), first.grid); // written again, whole

    // A full disk: the grid is still given, and the caller is told why it was not kept.
    QFile::remove(cachePath);
    // Only the write step fails; 0 lets the other steps go on. The cache was removed just before
    // because a valid one would be loaded and nothing would be written.
    testhooks::setFileFaultHook([](testhooks::FileStep step, const QString &) {
        return step == testhooks::FileStep::Write ? ENOSPC : 0;
    });
    const FileGrid unsaved = gridForFile(wav, cache);
    // The hook outlives this scope, so it is cleared before the checks and cannot disturb later
    // writes.
    testhooks::setFileFaultHook({});
    EXPECT_TRUE(unsaved.ok());
    EXPECT_EQ(unsaved.grid, first.grid);
    EXPECT_FALSE(unsaved.cacheError.isEmpty());
    // A failed write must not leave a partial file under the final name.
    EXPECT_FALSE(QFile::exists(cachePath));
}

TEST(BeatCache, AFileThatDoesNotOpenSaysWhy)
{
    QTemporaryDir dir;
    const FileGrid missing = gridForFile(dir.filePath(u"nothing.wav"_s), dir.path() + u"/cache/"_s);
    EXPECT_EQ(missing.status, AnalysisStatus::Failed);
    EXPECT_FALSE(missing.error.isEmpty());
}

} // namespace
} // namespace loopdeck::beats
