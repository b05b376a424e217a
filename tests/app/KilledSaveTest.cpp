// Every kind of save killed at random moments with SIGKILL: what is on disk
// afterwards is always the old version or the new one, never a mix or a
// truncated file. (The record table container has its own case in common_tests.)
#include "app/Settings.h"
#include "common/RecordTable.h"
#include "common/TextFile.h"
#include "files/RecentLists.h"
#include "markers/MarkerCollection.h"
#include "markers/MarkerStore.h"
#include "presets/PresetStore.h"
#include "waveform/PeakCache.h"

#include "KilledSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Kills per kind of save, and the longest wait before a kill. The saves are a
// few hundred microseconds to a few milliseconds long, so the kills land at all
// stages of many saves.
constexpr int kRounds = 100;
// In microseconds, so 20 ms at most; the waits of 100 rounds add up to no more than 2 seconds for
// one kind of save.
constexpr int kMaxDelayUs = 20000;

TEST(KilledSave, SettingsAreOldOrNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.dat"_s);
    AppSettings a;
    AppSettings b;
    b.width = 1500;
    b.nudgeMode = u"5 ms"_s;
    b.endPitch = 7;
    b.showTrainer = true;
    // Puts a complete old version on disk first. Without it, a kill during the very first save
    // could leave no file to read.
    ASSERT_TRUE(writeSettings(path, a));
    // The saves alternate, a for odd i and b for even, so neighbouring saves differ and a mix of
    // the two would show.
    test::killDuringSaves(
        kRounds, 1, kMaxDelayUs, [&](int i) { writeSettings(path, i % 2 ? a : b); },
        [&](int round) {
            AppSettings loaded;
            // A fresh AppSettings equals a, so a read that reported success but filled nothing
            // would pass without this.
            loaded.width = -1;
            ASSERT_TRUE(readSettings(path, loaded)) << "round " << round;
            EXPECT_TRUE(loaded == a || loaded == b) << "round " << round;
        });
}

TEST(KilledSave, PresetsAreOldOrNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"presets.dat"_s);
    PresetStore store;
    store.createPresetTable(path);
    PresetValues a;
    a.name = u"Slow practice"_s;
    a.tempoed = true;
    a.tempo = -25;
    PresetValues b;
    b.name = u"Bright"_s;
    b.equalizer = true;
    b.eq = {3, 2, 1, 0, 0, 0, 1, 2, 3, 4};
    ASSERT_TRUE(store.savePreset(3, a));
    // The expected tables are taken from the store after each save. Both presets go to number 3,
    // so the tables differ in that preset alone.
    const RecordTable tableA = store.table();
    ASSERT_TRUE(store.savePreset(3, b));
    const RecordTable tableB = store.table();
    test::killDuringSaves(
        kRounds, 2, kMaxDelayUs, [&](int i) { store.savePreset(3, i % 2 ? a : b); },
        [&](int round) {
            // Read as a plain record table and compared whole, so damage outside preset 3 is
            // noticed as well.
            RecordTable loaded;
            ASSERT_EQ(loaded.load(path), RecordTable::LoadResult::Loaded) << "round " << round;
            EXPECT_TRUE(loaded == tableA || loaded == tableB) << "round " << round;
        });
}

TEST(KilledSave, MarkerStoresAreOldOrNew)
{
    QTemporaryDir dir;
    const MarkerStore store(dir.filePath(u"markers"_s));
    const QString audio = dir.filePath(u"take.wav"_s);
    // The path depends on the audio file and the length, so each save below must pass the same
    // pair to reach the file that is checked.
    const QString path = store.pathFor(audio, 441000 * 4);
    MarkerCollection a;
    // Three markers against 400 make files of very different size. The positions never meet
    // either: those in a are multiples of 400, those in b are 4 above one. A cut or mixed file
    // can't pass for either version.
    for (int i = 0; i < 3; ++i)
        a.addMarker(i * 4000, false);
    MarkerCollection b;
    for (int i = 0; i < 400; ++i)
        b.addMarker(i * 400 + 4, i % 3 == 0);
    auto markersOf = [](const MarkerCollection &c) {
        std::vector<MarkerRecord> out;
        for (int i = 0; i < c.count(); ++i)
            out.push_back(c.at(i));
        return out;
    };
    const std::vector<MarkerRecord> expectA = markersOf(a), expectB = markersOf(b);
    ASSERT_TRUE(store.save(audio, 441000 * 4, a));
    test::killDuringSaves(
        kRounds, 3, kMaxDelayUs, [&](int i) { store.save(audio, 441000 * 4, i % 2 ? a : b); },
        [&](int round) {
            const auto loaded = store.load(path);
            ASSERT_TRUE(loaded) << "round " << round;
            // Counts lines that could not be read, so a damaged line fails the round even if the
            // markers happen to match.
            EXPECT_EQ(loaded->malformedLines, 0) << "round " << round;
            EXPECT_TRUE(loaded->markers == expectA || loaded->markers == expectB) << "round " << round;
        });
}

TEST(KilledSave, RecentListsAreOldOrNew)
{
    QTemporaryDir dir;
    const QString data = dir.path() + u"/data/"_s;
    ASSERT_TRUE(QDir().mkpath(data));
    const QString one = dir.path() + u"/one/take1.wav"_s, two = dir.path() + u"/two/take2.wav"_s;
    for (const QString &file : {one, two}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString oneDir = QFileInfo(one).path() + u'/', twoDir = QFileInfo(two).path() + u'/';
    RecentLists lists(data);
    // Both files are opened before the first kill, so both lists start out with two entries. Later
    // openings only change the order, which leaves two valid contents for each list.
    lists.fileOpened(two);
    lists.fileOpened(one);
    lists.saveFolders();
    test::killDuringSaves(
        kRounds, 4, kMaxDelayUs,
        [&](int i) {
            lists.fileOpened(i % 2 ? one : two);
            lists.saveFolders();
        },
        [&](int round) {
            const auto files = readTextLines(data + u"recentfiles.txt"_s);
            const auto folders = readTextLines(data + u"recentdirs.txt"_s);
            ASSERT_TRUE(files && folders) << "round " << round;
            // Files and folders are separate saves, and a kill can fall between them. Each list is
            // therefore checked by itself, not that both come from the same step.
            EXPECT_TRUE(*files == QStringList({one, two}) || *files == QStringList({two, one}))
                << "round " << round << ": " << files->join(u'|').toStdString();
            EXPECT_TRUE(*folders == QStringList({oneDir, twoDir}) || *folders == QStringList({twoDir, oneDir}))
                << "round " << round << ": " << folders->join(u'|').toStdString();
        });
}

TEST(KilledSave, PeakCachesAreOldOrNew)
{
    QTemporaryDir dir;
    // The cache folder does not exist yet, so the first save has to create it.
    const QString path = dir.filePath(u"cache/peaks.dat"_s);
    constexpr std::int64_t kLength = 44100 * 4 * 60;
    PeakArrays a, b;
    // The casts keep the low 16 bits, so b wraps around: at i = 10923, i * 3 is 32769 and becomes
    // -32767. The values only need to differ, and a and b do so at each index except 0.
    for (int i = 0; i < 20000; ++i) {
        a.left.push_back(std::int16_t(i));
        a.right.push_back(std::int16_t(-i));
        b.left.push_back(std::int16_t(i * 3));
        b.right.push_back(std::int16_t(i * 5));
    }
    ASSERT_TRUE(peakcache::save(path, kLength, a));
    test::killDuringSaves(
        kRounds, 5, kMaxDelayUs, [&](int i) { peakcache::save(path, kLength, i % 2 ? a : b); },
        [&](int round) {
            const auto loaded = peakcache::load(path, kLength, 4);
            ASSERT_TRUE(loaded) << "round " << round;
            // Left and right are compared as a pair, since a left side from a with a right side
            // from b would be a mix.
            EXPECT_TRUE((loaded->left == a.left && loaded->right == a.right)
                        || (loaded->left == b.left && loaded->right == b.right))
                << "round " << round;
        });
}

} // namespace
