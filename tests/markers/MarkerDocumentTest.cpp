/*
 * Checks how a marker document records marker sets as snapshots and how undo and redo bring them
 * back together with the player's loop. Edits either commit a snapshot themselves or are gathered
 * and committed once. On a restore the loop is taken from the markers that carry loop flags, so
 * tests set flags and loop before they commit. The same fixture also covers deleting the selection
 * and clearing everything after a question.
 */
#include "MarkerTestSupport.h"

#include "markers/SnapshotLine.h"

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {
class MarkerDocumentTest : public MarkerFixture
{
};
} // namespace

// The history holds 21 snapshots. The loaded empty set plus 20 changes fill it, and the 21st
// change pushes the empty set out, so undo can get no further back than the set with one marker.
TEST_F(MarkerDocumentTest, TwentyOneChangesThenTwentyOneUndosStopAtTheFirstChange)
{
    open(u"a.wav"_s, 30.0);
    ASSERT_EQ(doc->history().size(), 1); // the loaded (empty) set
    for (int i = 1; i <= 21; ++i)
        ASSERT_GE(doc->addMarker(at(i), true, true), 0);
    EXPECT_EQ(doc->history().size(), 21);
    // Twenty undos reach the oldest snapshot, and the 21st already has nothing older to go to.
    for (int i = 0; i < 21; ++i)
        doc->undoMarkers();
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1)}));
    EXPECT_TRUE(doc->markers().at(0).selected);
    doc->undoMarkers(); // re-applies that state, changes nothing
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1)}));

    doc->redoMarkers();
    doc->redoMarkers();
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1), at(2), at(3)}));
}

TEST_F(MarkerDocumentTest, AChangeAfterTwoUndosLosesTheRedoSteps)
{
    open(u"a.wav"_s, 10.0);
    for (int i = 1; i <= 4; ++i)
        doc->addMarker(at(i), false, true);
    doc->undoMarkers();
    doc->undoMarkers();
    // The document stands at {1, 2} here. The new change discards the undone sets with 3 and 4, so
    // the redo below finds nothing.
    doc->addMarker(at(7), false, true);
    const auto before = positions();
    doc->redoMarkers();
    EXPECT_EQ(positions(), before);
    EXPECT_EQ(before, (std::vector<std::int64_t>{at(1), at(2), at(7)}));
}

TEST_F(MarkerDocumentTest, UndoRestoresSelectionLoopFlagsAndTheLoopInEitherLineOrder)
{
    open(u"a.wav"_s, 10.0);
    // The end marker comes first in the collection, the start marker after it.
    const int end = doc->addMarker(at(5), false, false);
    // The last argument, false, holds back the snapshot, so both markers, their flags and the loop
    // go into the single commit below.
    const int start = doc->addMarker(at(2), true, false);
    // Step::None edits without recording a step; otherwise the one undo further down would not get
    // back to the committed state.
    doc->edit(MarkerDocument::Step::None)->at(end).isLoopEnd = true;
    doc->edit(MarkerDocument::Step::None)->at(start).isLoopStart = true;
    player->setLoopStart(at(2));
    player->setLoopEnd(at(5));
    doc->commitMarkerSnapshot();

    // Another loop and selection, then one change.
    doc->edit(MarkerDocument::Step::None)->clearLoopFlags();
    doc->selectAllMarkers();
    player->setLoopStart(at(6));
    player->setLoopEnd(at(8));
    doc->addMarker(at(9), false, true);

    // The end marker is met first, at 5 s, while the loop still starts at 6 s. The restored loop
    // must come out as 2 to 5 s all the same.
    doc->undoMarkers();
    EXPECT_EQ(player->loopStart(), at(2));
    EXPECT_EQ(player->loopEnd(), at(5));
    ASSERT_EQ(doc->markers().count(), 2);
    EXPECT_TRUE(doc->markers().at(0).isLoopEnd);
    EXPECT_FALSE(doc->markers().at(0).selected);
    EXPECT_TRUE(doc->markers().at(1).isLoopStart);
    EXPECT_TRUE(doc->markers().at(1).selected);
}

TEST_F(MarkerDocumentTest, ALoopWithoutMarkersAtItsEndsStaysOnUndo)
{
    open(u"a.wav"_s, 10.0);
    doc->addMarker(at(1), false, true);
    player->setLoopStart(at(3));
    player->setLoopEnd(at(4));
    // No marker carries a loop flag, so the snapshot says nothing about the loop and undo leaves
    // it at 3 to 4 s.
    doc->addMarker(at(2), false, true);
    doc->undoMarkers();
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1)}));
    EXPECT_EQ(player->loopStart(), at(3));
    EXPECT_EQ(player->loopEnd(), at(4));
}

TEST_F(MarkerDocumentTest, ARestoredStartPastTheLoopEndFallsBackToTheWholeFile)
{
    open(u"a.wav"_s, 10.0);
    // A snapshot whose only flag is a loop start at 8 s while the loop ends at 3 s.
    const int m = doc->addMarker(at(8), false, false);
    doc->edit(MarkerDocument::Step::None)->at(m).isLoopStart = true;
    doc->commitMarkerSnapshot();
    player->setLoopStart(at(1));
    player->setLoopEnd(at(3));
    // The flag puts the start at 8 s, and with no end flag the end stays at 3 s. A start past the
    // end is not usable, so the loop becomes 0 to the last byte.
    doc->restoreMarkerSnapshot();
    EXPECT_EQ(player->loopStart(), 0);
    EXPECT_EQ(player->loopEnd(), player->streamLength() - 1);
    EXPECT_FALSE(doc->markers().at(0).isLoopStart); // flags follow the fallback
}

TEST_F(MarkerDocumentTest, DeleteSelectedKeepsTheLoopAndIsOneStep)
{
    open(u"a.wav"_s, 10.0);
    for (int i = 1; i <= 4; ++i)
        doc->addMarker(at(i), false, false);
    doc->commitMarkerSnapshot();
    player->setLoopStart(at(2));
    player->setLoopEnd(at(3));
    doc->edit(MarkerDocument::Step::None)->setLoopFlagsFrom(at(2), at(3));
    // Indices 1 and 3 are the markers at 2 s and 4 s. The first is also the loop start, yet
    // removing it must not move the loop.
    doc->edit(MarkerDocument::Step::None)->at(1).selected = true;
    doc->edit(MarkerDocument::Step::None)->at(3).selected = true;
    const int steps = doc->history().size();
    doc->deleteSelectedMarkers();
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1), at(3)}));
    EXPECT_EQ(player->loopStart(), at(2));
    EXPECT_EQ(player->loopEnd(), at(3));
    EXPECT_EQ(doc->history().size(), steps + 1);
}

TEST_F(MarkerDocumentTest, ClearAllMarkersAsksAndResetsTheLoop)
{
    open(u"a.wav"_s, 10.0);
    EXPECT_FALSE(doc->clearAllMarkers(asker())); // no markers: no question
    EXPECT_TRUE(asked.isEmpty());

    doc->addMarker(at(2), false, true);
    doc->addMarker(at(4), false, true);
    player->setLoopStart(at(2));
    player->setLoopEnd(at(4));
    // The answers are used in order: the first call is declined, the second accepted.
    answers = {Answer::No, Answer::Yes};
    EXPECT_FALSE(doc->clearAllMarkers(asker()));
    EXPECT_EQ(doc->markers().count(), 2);
    // The loaded set and two inserts make 3; a declined question adds nothing, and the accepted
    // one makes it 4.
    EXPECT_EQ(doc->history().size(), 3);

    EXPECT_TRUE(doc->clearAllMarkers(asker()));
    EXPECT_EQ(asked, (QStringList{u"Delete all markers?"_s, u"Delete all markers?"_s}));
    EXPECT_TRUE(doc->markers().isEmpty());
    EXPECT_EQ(player->loopStart(), 0);
    EXPECT_EQ(player->loopEnd(), player->streamLength() - 1);
    EXPECT_EQ(doc->history().size(), 4);
    doc->undoMarkers();
    EXPECT_EQ(doc->markers().count(), 2);
}
