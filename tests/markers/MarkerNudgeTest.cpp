/*
 * Checks how nudge modes turn into milliseconds and what moving the selected markers does to the
 * markers, the loop and the undo history. The plain test covers the conversions alone. The fixture
 * test runs one document through three nudges, so each step builds on the positions and the
 * history left by the one before.
 */
#include "MarkerTestSupport.h"

#include "markers/MarkerNudge.h"

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

using MarkerNudgeTest = MarkerFixture;

TEST(MarkerNudge, ModeTextsAndAmounts)
{
    for (NudgeMode m : {NudgeMode::Ms20, NudgeMode::Ms5, NudgeMode::Pixel})
        EXPECT_EQ(nudgeModeFromText(nudgeModeText(m)), m);
    EXPECT_EQ(nudgeModeText(NudgeMode::Pixel), u"1px"_s);
    EXPECT_FALSE(nudgeModeFromText(u"1 px"_s)); // the menu caption, not the stored text
    EXPECT_EQ(nudgeAmountMs(NudgeMode::Ms20, 999.0, 44100, 2), 20);
    EXPECT_EQ(nudgeAmountMs(NudgeMode::Ms5, 999.0, 44100, 2), 5);
    // 10 ms per column: 441 frames of 4 bytes.
    EXPECT_EQ(nudgeAmountMs(NudgeMode::Pixel, 1764.0, 44100, 2), 10);
    EXPECT_EQ(nudgeAmountMs(NudgeMode::Pixel, 1763.6, 44100, 2), 10); // bytes rounded first
    EXPECT_EQ(nudgeAmountMs(NudgeMode::Pixel, 100.0, 44100, 2), 1);   // 0.57 ms
    EXPECT_EQ(nudgeAmountMs(NudgeMode::Pixel, 80.0, 44100, 2), 0);    // 0.45 ms
}

TEST_F(MarkerNudgeTest, SelectedMarkersMoveWithTheirLoopBoundaryAndStayInTheFile)
{
    open(u"take.wav"_s, 10.0);
    const std::int64_t ms20 = 882 * 4;
    doc->addMarker(at(1.0), false, false);
    doc->addMarker(at(2.0), false, false);
    doc->addMarker(at(3.0), false, false); // not selected
    // This is 441 frames from the start, less than the 20 ms step, so the backward nudge leaves
    // the marker where it is; the forward one takes it from 10 ms to 30 ms.
    doc->addMarker(ms20 / 2, false, false); // 10 ms into the file
    for (int i : {0, 1, 3})
        doc->edit(MarkerDocument::Step::None)->at(i).selected = true;
    player->setLoopStart(at(1.0));
    player->setLoopEnd(at(2.0));
    doc->setLoopFlagsFromLoop();
    doc->commitMarkerSnapshot();
    const int steps = doc->history().size();

    nudgeSelectedMarkers(*doc, -20);
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1.0) - ms20, at(2.0) - ms20, at(3.0), ms20 / 2}));
    EXPECT_EQ(std::int64_t(player->loopStart()), at(1.0) - ms20);
    EXPECT_EQ(std::int64_t(player->loopEnd()), at(2.0) - ms20);
    EXPECT_EQ(doc->history().size(), steps + 1);

    nudgeSelectedMarkers(*doc, 20);
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{at(1.0), at(2.0), at(3.0), ms20 / 2 + ms20}));

    // Nothing can move past the last byte: still one step.
    doc->deselectAllMarkers();
    doc->edit(MarkerDocument::Step::None)->at(2).selected = true;
    nudgeSelectedMarkers(*doc, 20'000);
    EXPECT_EQ(doc->markers().at(2).position, at(3.0));
    EXPECT_EQ(doc->history().size(), steps + 3);

    // Three nudges made three steps, the last without a move. Two undos therefore lead back to the
    // state after the first nudge, 20 ms before 1 s.
    doc->undoMarkers();
    doc->undoMarkers();
    EXPECT_EQ(positions()[0], at(1.0) - ms20);
}
