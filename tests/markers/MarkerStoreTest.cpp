/*
 * Drives a marker document through loading, storing and reopening, and compares both its markers
 * and the bytes of its store file. The basic tests cover the line format, the questions put to the
 * user and the loop that comes back with the flags; the later ones cover failing writes, two files
 * with one key, unreadable lines and a store changed by someone else. The fixtures build on each
 * other: the first adds raw access to the store, the second also collects the messages the
 * document sends. Answers are set before the call that asks, and the questions are read from a
 * list afterwards.
 */
#include "MarkerTestSupport.h"

#include "common/AtomicFile.h"
#include "common/FileKey.h"
#include "markers/SnapshotLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

class MarkerStoreTest : public MarkerFixture
{
protected:
    QString storePath() const { return doc->store().pathFor(player->currentFile(), player->streamLength()); }
    // The text "<missing>" keeps a store that was not written apart from one that exists but is
    // empty, which is what saving no markers leaves.
    QByteArray storeBytes() const
    {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Changes the store without going through the document. The folder is created first because it
    // may not exist before a save; the file is closed, and its data flushed, when f goes out of
    // scope.
    void writeStore(const QByteArray &bytes) const
    {
        QDir().mkpath(doc->store().folder());
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

} // namespace

TEST_F(MarkerStoreTest, StoreIsNamedByTheDecimalFileKey)
{
    open(u"Song.wav"_s, 2.0);
    EXPECT_EQ(storePath(), dir.filePath(u"data/markers/"_s)
                               + QString::number(fileKey(u"Song.wav"_s, std::uint64_t(player->streamLength()))));
}

TEST_F(MarkerStoreTest, RoundTripKeepsNamesFlagsAndOrder)
{
    open(u"a.wav"_s, 10.0);
    // Added out of time order, as the store has to bring back the order of the collection, not a
    // sorted one.
    const int a = doc->addMarker(at(6), false, false);
    const int b = doc->addMarker(at(2), true, false);
    const int c = doc->addMarker(at(4), false, false);
    doc->edit(MarkerDocument::Step::None)->at(a).markerName = u"Schluss – ñ 日本 Ωμέγα"_s;
    doc->edit(MarkerDocument::Step::None)->at(a).isLoopEnd = true;
    doc->edit(MarkerDocument::Step::None)->at(b).isLoopStart = true;
    doc->edit(MarkerDocument::Step::None)->at(c).markerName = QString();
    doc->commitMarkerSnapshot();
    ASSERT_TRUE(doc->saveMarkers());
    EXPECT_TRUE(storeBytes().endsWith("\r\n"));
    EXPECT_EQ(storeBytes(), snapshotOf(doc->markers()));
    const auto saved = doc->markers().markers();

    // Reopening (loop reset to the whole file first) brings back markers and loop;
    // the end marker's line precedes the start marker's.
    player->setLoopStart(0);
    player->setLoopEnd(player->streamLength() - 1);
    open(u"a.wav"_s, 10.0);
    EXPECT_EQ(doc->markers().markers(), saved);
    EXPECT_EQ(player->loopStart(), at(2));
    EXPECT_EQ(player->loopEnd(), at(6));
    // The loaded state is the only snapshot, so an undo cannot go back behind the file as it was
    // opened.
    EXPECT_EQ(doc->history().size(), 1);
    EXPECT_FALSE(doc->hasUnsavedChanges());
}

TEST_F(MarkerStoreTest, BadLinesAreSkippedAndTheRestLoads)
{
    open(u"a.wav"_s, 10.0);
    const QByteArray past = QByteArray::number(player->streamLength());
    // The literals are split after \x01 because a hex escape takes in all hex digits that follow
    // it: joined to "False" it would swallow the F and the a. The fields are position, name and
    // three flags.
    writeStore("100\x01one\x01" "False\x01" "False\x01" "False\r\n"
               "broken line\r\n"
               "100\x01twin\x01" "False\x01" "False\x01" "False\r\n"     // repeats a position
               + past + "\x01past\x01" "False\x01" "False\x01" "False\r\n" // beyond the file
               "200\x01two\x01" "False\x01" "False\x01" "False\r\n");
    doc->loadMarkers();
    EXPECT_EQ(names(), (QStringList{u"one"_s, u"two"_s}));
    // Three of the five lines bring no marker, yet the count is two, so one kind of dropped line
    // is not counted as skipped.
    EXPECT_EQ(doc->skippedLines(), 2);
}

TEST_F(MarkerStoreTest, NoMarkersWriteAnEmptyStoreAndReopenWithTheWholeFile)
{
    open(u"a.wav"_s, 5.0);
    ASSERT_TRUE(doc->saveMarkers());
    EXPECT_EQ(storeBytes(), QByteArray());
    open(u"a.wav"_s, 5.0);
    EXPECT_TRUE(doc->markers().isEmpty());
    EXPECT_EQ(player->loopStart(), 0);
    // The loop end is inclusive: it is the last byte of the file, not the length.
    EXPECT_EQ(player->loopEnd(), player->streamLength() - 1);
}

TEST_F(MarkerStoreTest, StoringAsksThenLeavesNothingToUndo)
{
    open(u"My Song.wav"_s, 5.0);
    doc->addMarker(at(1), false, true);
    doc->addMarker(at(2), false, true);
    answers = {Answer::No};
    EXPECT_FALSE(doc->storeMarkers(asker()));
    EXPECT_EQ(storeBytes(), "<missing>");
    EXPECT_EQ(asked.value(0), u"Store and overwrite existing markers for:\r\nMy Song.wav"_s);

    answers = {Answer::Yes};
    EXPECT_TRUE(doc->storeMarkers(asker()));
    // A successful store starts the history afresh with one snapshot, which leaves the undo below
    // without effect.
    EXPECT_EQ(doc->history().size(), 1);
    doc->undoMarkers();
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1), at(2)}));
}

TEST_F(MarkerStoreTest, UnsavedQuestionTable)
{
    struct Case
    {
        Answer answer;
        Answer result;
        bool stored;
    };
    const Case cases[] = {{Answer::Yes, Answer::Yes, true}, {Answer::No, Answer::No, false},
                          {Answer::Cancel, Answer::Cancel, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.answer));
        // Removes what the Yes case stored before open() can load it; otherwise the next case
        // would begin with a marker.
        QFile::remove(storePath());
        open(u"b.wav"_s, 5.0);
        // The answer No also stands for nothing to save, so a caller can treat both alike and go
        // on; Cancel is the one that holds it back.
        EXPECT_EQ(doc->offerToSave(asker()), Answer::No); // unchanged: nothing asked
        doc->addMarker(at(1), false, true);
        answers = {k.answer};
        asked.clear();
        EXPECT_EQ(doc->offerToSave(asker()), k.result);
        EXPECT_EQ(asked, QStringList{u"Markers have not been saved. Save now?\r\nFile: b.wav"_s});
        // Reopening shows the stored markers, or none when nothing was stored.
        open(u"b.wav"_s, 5.0);
        EXPECT_EQ(doc->markers().count(), k.stored ? 1 : 0);
    }
}

TEST_F(MarkerStoreTest, AFailedSaveKeepsTheChangesUnsaved)
{
    open(u"a.wav"_s, 5.0);
    doc->addMarker(at(1), false, true);
    // The markers folder cannot be created: a file is in its way.
    QDir().mkpath(dir.filePath(u"data"_s));
    QFile blocker(doc->store().folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    answers = {Answer::Yes};
    // A save that fails after Yes comes back as Cancel, so the caller is not led to believe that
    // the markers are stored.
    EXPECT_EQ(doc->offerToSave(asker()), Answer::Cancel);
    answers = {Answer::Yes};
    EXPECT_FALSE(doc->storeMarkers(asker()));
    EXPECT_TRUE(doc->hasUnsavedChanges());
    EXPECT_EQ(doc->markers().count(), 1);
}

// The flag holds for one reopen: open() clears it and keeps the markers with their history of two
// snapshots. The open after that goes to the store, which was not written, and so ends up with no
// markers.
TEST_F(MarkerStoreTest, KeepMarkersOnReopenSkipsOneLoad)
{
    open(u"a.wav"_s, 5.0);
    doc->addMarker(at(1), true, true);
    player->setKeepMarkersOnReopen(true);
    open(u"a.wav"_s, 5.0);
    EXPECT_FALSE(player->keepMarkersOnReopen());
    EXPECT_EQ(doc->markers().count(), 1);
    EXPECT_EQ(doc->history().size(), 2);
    open(u"a.wav"_s, 5.0); // the next open loads the (missing) store again
    EXPECT_TRUE(doc->markers().isEmpty());
}

namespace {

// Tells every atomic write it failed with `error` while it lives.
struct FailingWrites
{
    // The hook returns an error number for the step that is to fail and 0 to let the others run.
    explicit FailingWrites(int error)
    {
        testhooks::setFileFaultHook([error](testhooks::FileStep step, const QString &) {
            return step == testhooks::FileStep::Write ? error : 0;
        });
    }
    // Left in place, the hook would go on failing writes in later tests. It is cleared, not set
    // back to an earlier one, so these objects do not nest.
    ~FailingWrites() { testhooks::setFileFaultHook({}); }
};

class MarkerStoreSafetyTest : public MarkerStoreTest
{
protected:
    void SetUp() override
    {
        MarkerStoreTest::SetUp();
        doc->setNotifier([this](const QString &message) { told.append(message); });
    }
    QStringList told;
};

} // namespace

TEST_F(MarkerStoreSafetyTest, AFullDiskKeepsTheOldStoreAndTheMarkersAndSaysWhy)
{
    open(u"a.wav"_s, 5.0);
    doc->addMarker(at(1), false, true);
    ASSERT_TRUE(doc->saveMarkers());
    const QByteArray stored = storeBytes();
    doc->addMarker(at(2), false, true);
    {
        const FailingWrites full(ENOSPC);
        answers = {Answer::Yes};
        EXPECT_FALSE(doc->storeMarkers(asker()));
        answers = {Answer::Yes};
        EXPECT_EQ(doc->offerToSave(asker()), Answer::Cancel) << "the caller keeps the window and its markers";
    }
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].contains(storePath())) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(storeBytes(), stored);
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1), at(2)}));
    EXPECT_TRUE(doc->hasUnsavedChanges());
}

TEST_F(MarkerStoreSafetyTest, FilesWhoseKeysCollideKeepTheirOwnStores)
{
    // take1.wav of 441000 frames and take5.wav of 440999 sum to the same key.
    writeSilentWavFrames(dir.filePath(u"take1.wav"_s), 441000);
    writeSilentWavFrames(dir.filePath(u"take5.wav"_s), 440999);
    // The character '5' is 4 above '1', and one frame less is 4 bytes less (1763996 against
    // 1764000), so the sums are equal. Without this collision the rest of the test would prove
    // nothing.
    ASSERT_EQ(fileKey(u"take1.wav"_s, 441000 * 4), fileKey(u"take5.wav"_s, 440999 * 4));

    open(u"take1.wav"_s, 0);
    doc->addMarker(at(1), false, false);
    doc->edit(MarkerDocument::Step::None)->at(0).markerName = u"one"_s;
    ASSERT_TRUE(doc->saveMarkers());
    const QString take1Store = storePath();
    EXPECT_EQ(QFileInfo(take1Store).fileName(), QString::number(fileKey(u"take1.wav"_s, 441000 * 4)))
        << "the key and the name stay as they are";

    open(u"take5.wav"_s, 0);
    EXPECT_TRUE(doc->markers().isEmpty()) << "take1's markers are not take5's";
    // The key alone would give the same path. The second file gets another one, while take1 keeps
    // the plain key as its file name.
    EXPECT_NE(storePath(), take1Store);
    doc->addMarker(at(3), false, false);
    doc->edit(MarkerDocument::Step::None)->at(0).markerName = u"five"_s;
    ASSERT_TRUE(doc->saveMarkers());

    open(u"take1.wav"_s, 0);
    EXPECT_EQ(names(), QStringList{u"one"_s});
    open(u"take5.wav"_s, 0);
    EXPECT_EQ(names(), QStringList{u"five"_s});

    // The same name and length in another folder shares the store, as designed.
    QDir().mkpath(dir.filePath(u"other"_s));
    QFile::copy(dir.filePath(u"take1.wav"_s), dir.filePath(u"other/take1.wav"_s));
    open(u"other/take1.wav"_s, 0);
    EXPECT_EQ(names(), QStringList{u"one"_s});
}

TEST_F(MarkerStoreSafetyTest, AStoreFromBeforeOwnerFilesLoadsAndIsClaimedAtTheNextSave)
{
    open(u"a.wav"_s, 5.0);
    writeStore("100\x01old\x01" "False\x01" "False\x01" "False\r\n");
    doc->loadMarkers();
    EXPECT_EQ(names(), QStringList{u"old"_s});
    EXPECT_FALSE(QFileInfo::exists(MarkerStore::ownerPathOf(storePath())));
    doc->addMarker(at(1), false, true);
    ASSERT_TRUE(doc->saveMarkers());
    EXPECT_TRUE(QFileInfo::exists(MarkerStore::ownerPathOf(storePath())));
    open(u"a.wav"_s, 5.0);
    EXPECT_EQ(doc->markers().count(), 2);
}

TEST_F(MarkerStoreSafetyTest, LinesThatCouldNotBeReadAreKeptAsideBeforeASaveDropsThem)
{
    open(u"a.wav"_s, 5.0);
    // The second line has one field more than the format has, which makes it unreadable as a whole
    // although its start looks valid.
    const QByteArray original = "100\x01one\x01" "False\x01" "False\x01" "False\r\n"
                                "200\x01six\x01" "False\x01" "False\x01" "False\x01" "extra\r\n";
    writeStore(original);
    doc->loadMarkers();
    ASSERT_EQ(doc->skippedLines(), 1);
    // Told when the file opens, not only at the save.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(storePath()) && told[0].contains(u"1 line"_s)) << told[0].toStdString();
    doc->addMarker(at(1), false, true);
    ASSERT_TRUE(doc->saveMarkers());
    const QString bad = storePath() + u".bad"_s;
    QFile kept(bad);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy holds the whole old store, good lines included, not just the line that was lost.
    EXPECT_EQ(kept.readAll(), original);
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].contains(bad));

    // The store now has readable lines only, so a second save sets nothing aside: no message and
    // no numbered second copy.
    ASSERT_TRUE(doc->saveMarkers());
    EXPECT_EQ(told.size(), 2) << "said once";
    EXPECT_FALSE(QFileInfo::exists(bad + u".1"_s));
}

// A second player on the same data folder (started with --no-single-instance)
// stores the same file's markers: the first one's next save must not replace
// them unasked. Each answer does what it says.
TEST_F(MarkerStoreSafetyTest, AStoreChangedByAnotherPlayerIsNotReplacedUnasked)
{
    struct Case
    {
        StoreConflict answer;
        bool saved;
        std::vector<double> shown;  // seconds, in collection order
        std::vector<double> stored; // what the store holds afterwards
    };
    // When the question comes, the store holds 1 and 3 s and the document 1 and 2 s. Merge joins
    // them without doubling the shared marker at 1 s; TakeTheirs counts as saved although our
    // marker at 2 s is gone; Cancel leaves each side as it was.
    const std::vector<Case> cases = {
        {StoreConflict::KeepMine, true, {1, 2}, {1, 2}},
        {StoreConflict::TakeTheirs, true, {1, 3}, {1, 3}},
        {StoreConflict::Merge, true, {1, 2, 3}, {1, 2, 3}},
        {StoreConflict::Cancel, false, {1, 2}, {1, 3}},
    };
    auto storedSeconds = [this] {
        std::vector<double> out;
        for (const MarkerRecord &m : parseSnapshot(storeBytes()))
            out.push_back(double(m.position) / kBytesPerSecond);
        return out;
    };
    auto shownSeconds = [this] {
        std::vector<double> out;
        for (const std::int64_t p : positions())
            out.push_back(double(p) / kBytesPerSecond);
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.answer));
        // Drops the asker of the previous round: it refers to that round's local list of
        // questions, which no longer exists.
        doc->setConflictAsker({});
        QFile::remove(dir.filePath(u"a.wav"_s));
        QDir(doc->store().folder()).removeRecursively();
        open(u"a.wav"_s, 5.0);
        doc->addMarker(at(1), false, true);
        ASSERT_TRUE(doc->saveMarkers());

        // The other player loads the same store, adds a marker and stores.
        MarkerDocument other(*player, *loop, doc->store().folder());
        // Both documents now know the store with the marker at 1 s alone, so the save below makes
        // the view that doc has of it out of date.
        other.loadMarkers();
        other.addMarker(at(3), false, true);
        ASSERT_TRUE(other.saveMarkers());
        doc->restoreMarkerSnapshot(); // the shared player's loop back to ours

        QStringList questions;
        doc->setConflictAsker([&](const QString &question) {
            questions.append(question);
            return c.answer;
        });
        doc->addMarker(at(2), false, true);
        // This answers the usual overwrite question; the conflict is put separately, through the
        // conflict asker, and once for this store.
        answers = {Answer::Yes};
        EXPECT_EQ(doc->storeMarkers(asker()), c.saved);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains(u"another Loopdeck window"_s)) << questions[0].toStdString();
        EXPECT_TRUE(questions[0].contains(u"a.wav"_s));
        EXPECT_EQ(shownSeconds(), c.shown);
        EXPECT_EQ(storedSeconds(), c.stored);
        EXPECT_EQ(doc->hasUnsavedChanges(), !c.saved);

        // Once settled, the next save is ours alone and asks nothing more.
        if (c.saved) {
            doc->addMarker(at(4), false, true);
            EXPECT_TRUE(doc->saveMarkers());
            EXPECT_EQ(questions.size(), 1);
        }
    }
}

TEST_F(MarkerStoreSafetyTest, AConflictWithNobodyToAskIsRefusedAndTold)
{
    open(u"a.wav"_s, 5.0);
    doc->addMarker(at(1), false, true);
    // Someone else writes the store after it was loaded (here: none at load).
    writeStore("100\x01theirs\x01" "False\x01" "False\x01" "False\r\n");
    const QByteArray theirs = storeBytes();
    // No conflict asker is set in this test, so the save gives up: the other's bytes stay, one
    // message goes out and our marker remains unsaved.
    EXPECT_FALSE(doc->saveMarkers());
    EXPECT_EQ(storeBytes(), theirs);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(storePath())) << told[0].toStdString();
    EXPECT_TRUE(doc->hasUnsavedChanges());

    // The same content written again is no change.
    doc->loadMarkers();
    writeStore(theirs);
    EXPECT_TRUE(doc->saveMarkers());
}
