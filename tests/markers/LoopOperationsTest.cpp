/*
 * Runs the loop commands on a marker document and a player with a file open, and reads the outcome
 * back from the loop bounds, the play position, the markers and the history. Positions are byte
 * offsets: one second is 176400 bytes and a frame is 4, so the last byte of a file is
 * streamLength() - 1. A test that needs a loop opens a file first, then sets the loop or adds
 * markers, then calls the operation. Time comes from a counter the tests advance by hand, so
 * presses that depend on their spacing need no waiting, and playing audio does not move that
 * clock.
 */
#include "MarkerTestSupport.h"

#include "markers/LoopOperations.h"

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

class LoopOperationsTest : public MarkerFixture
{
protected:
    void SetUp() override
    {
        // The base class has to run first, as ops is built on the doc it makes.
        MarkerFixture::SetUp();
        ops = std::make_unique<LoopOperations>(*doc, [this] { return clockMs; });
    }
    void setLoop(std::int64_t start, std::int64_t end)
    {
        player->setLoopStart(start);
        player->setLoopEnd(end);
    }
    std::pair<std::int64_t, std::int64_t> loop() const { return {player->loopStart(), player->loopEnd()}; }
    std::int64_t position() const { return player->playStream()->position(); }
    std::vector<std::int64_t> sorted() const { return doc->markers().sortedMarkerPositions(); }
    // Lets playback run for about `frames` frames on the silent output.
    void playFor(int frames)
    {
        float buffer[64 * 2];
        // Works in blocks of 64 frames, rounding up: 4410 frames become 69 blocks, 4416 frames,
        // about 0.1 s. Each block is fed before it is pulled, so that there is audio to take.
        for (int done = 0; done < frames; done += 64) {
            engine->feedOnce();
            engine->pullOutput(buffer, 64);
        }
    }

    std::int64_t clockMs = 100'000;
    std::unique_ptr<LoopOperations> ops;
};

} // namespace

TEST_F(LoopOperationsTest, DoubleAndHalveTable)
{
    open(u"a.wav"_s, 10.0);
    struct Case
    {
        const char *what;
        bool doubling;
        std::int64_t start, end;
        bool acts;
        std::int64_t newEnd;
    };
    // Doubling keeps the start: from 4 s to 7 s less 2 bytes, twice the length ends at 10 s less 4
    // bytes, still inside the file, while 7 to 9 s would need 11 s. Halving stops at 100 ms: 150
    // ms would give 75 and is refused, 200 gives exactly 100.
    const Case cases[] = {
        {"double 1-2 s", true, at(1), at(2), true, at(3)},
        {"double up to the last byte", true, at(4), at(7) - 2, true, at(10) - 4},
        {"double of 2 s ending 1 s before the end", true, at(7), at(9), false, 0},
        {"halve 250 ms gives 125 ms", false, at(1), at(1.25), true, at(1) + 22050},
        {"halve 150 ms does nothing", false, at(1), at(1.15), false, 0},
        {"halve 200 ms gives exactly the shortest loop", false, at(1), at(1.2), true, at(1.1)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        setLoop(k.start, k.end);
        ASSERT_EQ(loop(), std::make_pair(k.start, k.end));
        EXPECT_EQ(k.doubling ? ops->doubleLoop() : ops->halveLoop(), k.acts);
        EXPECT_EQ(loop(), std::make_pair(k.start, k.acts ? k.newEnd : k.end));
    }
}

TEST_F(LoopOperationsTest, MoveByAFractionAndNeverOutOfTheFile)
{
    open(u"a.wav"_s, 10.0);
    const int flagged = doc->addMarker(at(1), false, false);
    // Flags the marker on which the loop ends, to show below that moving the loop leaves flags
    // alone.
    doc->edit(MarkerDocument::Step::None)->at(flagged).isLoopEnd = true;
    setLoop(0, at(1));
    ops->setMoveLoopDivisor(4);
    EXPECT_EQ(ops->moveStep(), at(0.25));
    EXPECT_TRUE(ops->moveLoop(ops->moveStep()));
    EXPECT_EQ(loop(), std::make_pair(at(0.25), at(1.25)));
    EXPECT_EQ(position(), at(0.25));
    EXPECT_TRUE(doc->markers().at(flagged).isLoopEnd); // flags stay where they were

    setLoop(0, at(1));
    // A move past either end is refused whole, not shortened to fit: here the start would be -0.25
    // s, and in the next case a single byte is too much.
    EXPECT_FALSE(ops->moveLoop(-ops->moveStep()));
    EXPECT_EQ(loop(), std::make_pair(std::int64_t(0), at(1)));
    setLoop(at(9), player->streamLength() - 1);
    EXPECT_FALSE(ops->moveLoop(1));
    EXPECT_EQ(doc->history().size(), 1);

    ops->setMoveLoopDivisor(42);
    // Too large a divisor is brought down to 10; had it been ignored, the 4 from above would still
    // be here.
    EXPECT_EQ(ops->moveLoopDivisor(), 10);
}

TEST_F(LoopOperationsTest, CaptionsAndHints)
{
    EXPECT_EQ(LoopOperations::moveCaption(1), u"length"_s);
    EXPECT_EQ(LoopOperations::moveCaption(3), u"1/3 len."_s);
    EXPECT_EQ(LoopOperations::moveHint(u"whole length"_s),
              u"Left or right arrow buttons will move current Loop by its length"_s);
    EXPECT_EQ(LoopOperations::moveHint(u"1/10 length"_s),
              u"Left or right arrow buttons will move current Loop by 1/10 of its length"_s);
    EXPECT_EQ(LoopOperations::splitHint(u"4"_s), u"Split button will divide current Loop into 4 regions of equal length"_s);
}

TEST_F(LoopOperationsTest, SplitEndsExactlyOnTheLoopEndAndAsksAboutMarkersInside)
{
    open(u"a.wav"_s, 10.0);
    const std::int64_t start = at(1);
    const std::int64_t end = at(2) + 4; // 176404 bytes: not divisible by 3
    setLoop(start, end);
    EXPECT_TRUE(ops->splitLoop(3, asker()));
    EXPECT_TRUE(asked.isEmpty()); // only the loop's own ends: no question
    // 176404 / 3 is cut to 58801, and three such steps end one byte short of the loop. The last
    // marker is therefore placed on the end itself, so the rounding falls into the last region.
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{start, start + 58801, start + 2 * 58801, end}));
    EXPECT_EQ(doc->history().size(), 2);

    // Markers inside now: Cancel changes nothing, No replaces them, Yes keeps them.
    answers = {Answer::Cancel};
    EXPECT_FALSE(ops->splitLoop(2, asker()));
    EXPECT_EQ(sorted().size(), 4u);
    EXPECT_EQ(doc->history().size(), 2);
    EXPECT_TRUE(asked.value(0).startsWith(u"Keep existing markers in the region?\r\n(choose \"No\""_s));

    answers = {Answer::No};
    EXPECT_TRUE(ops->splitLoop(2, asker()));
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{start, start + 88202, end}));

    answers = {Answer::Yes};
    EXPECT_TRUE(ops->splitLoop(4, asker()));
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{start, start + 44101, start + 88202, start + 132303, end}));
}

TEST_F(LoopOperationsTest, DivideTheFileByTheLoop)
{
    open(u"long.wav"_s, 60.0);
    // The loop sets both the spacing and the phase of the grid: one second long and starting at
    // 10.5 s, it yields markers at 0.5, 1.5 and so on up to 59.5 s, also before the loop.
    setLoop(at(10.5), at(11.5));
    EXPECT_FALSE(ops->divideWaveformByLoop(asker())); // no markers: nothing, no question
    // Lies off that grid, so it must be gone after the answer No.
    doc->addMarker(at(30.2), false, true);

    answers = {Answer::Cancel};
    EXPECT_FALSE(ops->divideWaveformByLoop(asker()));
    EXPECT_EQ(doc->markers().count(), 1);

    answers = {Answer::No};
    EXPECT_TRUE(ops->divideWaveformByLoop(asker()));
    std::vector<std::int64_t> expected;
    for (int k = 0; k < 60; ++k)
        expected.push_back(at(k + 0.5));
    EXPECT_EQ(sorted(), expected);
    EXPECT_EQ(asked.value(1), u"Divide waveform into regions based on current loop length and position.\r\n"
                              u"Keep existing markers?"_s);

    // The whole file as loop: nothing.
    setLoop(0, player->streamLength() - 1);
    EXPECT_FALSE(ops->divideWaveformByLoop(asker()));
}

TEST_F(LoopOperationsTest, BoundaryMarkersToggle)
{
    open(u"a.wav"_s, 10.0);
    setLoop(at(2), at(3));
    ops->toggleLoopBoundaryMarkers();
    ASSERT_EQ(positions(), (std::vector<std::int64_t>{at(2), at(3)}));
    EXPECT_TRUE(doc->markers().at(0).isLoopStart);
    EXPECT_TRUE(doc->markers().at(1).isLoopEnd);
    ops->toggleLoopBoundaryMarkers();
    EXPECT_TRUE(doc->markers().isEmpty());

    // One boundary marker only: markers at both ends afterwards.
    doc->addMarker(at(3), false, false);
    // Removal needs both markers: with only the end marked, the toggle adds the missing start and
    // does not double the end.
    ops->toggleLoopBoundaryMarkers();
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{at(2), at(3)}));
    EXPECT_EQ(doc->history().size(), 4);
    EXPECT_EQ(loop(), std::make_pair(at(2), at(3)));
}

TEST_F(LoopOperationsTest, ChoosingARegionTogglesOffWithinFiveSeconds)
{
    open(u"a.wav"_s, 10.0);
    for (double s : {2.0, 4.0, 6.0})
        doc->addMarker(at(s), false, false);
    int chosen = 0;
    ops->setLoopChosenHandler([&] { ++chosen; });

    ops->setLoopAtPosition(at(3));
    EXPECT_EQ(loop(), std::make_pair(at(2), at(4)));
    EXPECT_EQ(position(), at(2));
    EXPECT_TRUE(doc->markers().at(0).isLoopStart);
    EXPECT_TRUE(doc->markers().at(1).isLoopEnd);
    EXPECT_EQ(chosen, 1);

    clockMs += 4000;
    ops->setLoopAtPosition(at(3.5)); // inside, within 5 s: clears
    EXPECT_EQ(loop(), std::make_pair(std::int64_t(0), player->streamLength() - 1));
    EXPECT_FALSE(doc->markers().at(0).isLoopStart || doc->markers().at(1).isLoopEnd);

    ops->setLoopAtPosition(at(3));
    // Exactly 5000 ms is already outside the window, so the next call chooses and does not clear.
    clockMs += 5000;
    ops->setLoopAtPosition(at(3)); // after 5 s: chosen again, not cleared
    EXPECT_EQ(loop(), std::make_pair(at(2), at(4)));
    // Three choices have been made by now; the call that cleared the loop did not run the handler.
    EXPECT_EQ(chosen, 3);

    ops->setLoopAtPosition(at(4)); // exactly on a marker: nothing
    EXPECT_EQ(loop(), std::make_pair(at(2), at(4)));
    ops->setLoopAtPosition(at(8)); // after the last marker: to the file's end
    EXPECT_EQ(loop(), std::make_pair(at(6), player->streamLength() - 1));
    EXPECT_EQ(doc->history().size(), 1); // loop choices are no history steps
}

TEST_F(LoopOperationsTest, EnterLoopsTheRegionAfterThePlayPosition)
{
    open(u"a.wav"_s, 10.0);
    player->setLooping(false);
    player->seek(at(2));
    EXPECT_FALSE(ops->loopAtPlayPosition()); // no markers
    EXPECT_FALSE(player->looping());
    doc->addMarker(at(2), false, false);
    doc->addMarker(at(4), false, false);
    // The play position is exactly on the marker at 2 s and the region that starts there is taken,
    // whereas setLoopAtPosition does nothing for a position on a marker.
    EXPECT_TRUE(ops->loopAtPlayPosition());
    EXPECT_TRUE(player->looping());
    EXPECT_EQ(loop(), std::make_pair(at(2), at(4)));
}

TEST_F(LoopOperationsTest, TabAndBackspaceJumpBetweenMarkers)
{
    open(u"a.wav"_s, 10.0);
    for (double s : {6.0, 2.0, 4.0})
        doc->addMarker(at(s), false, false);

    struct Next
    {
        std::int64_t from;
        bool acts;
        std::int64_t to;
    };
    // From two frames before the marker at 2 s the jump lands on it; from one frame before, the
    // marker counts as reached and the jump goes to 4 s. With nothing ahead the position stays and
    // the result is false.
    const Next nexts[] = {{0, true, at(2)}, {at(2) - 8, true, at(2)}, {at(2) - 4, true, at(4)}, // positions are whole frames
                          {at(4), true, at(6)}, {at(6), false, at(6)}, {at(9), false, at(9)}};
    for (const Next &k : nexts) {
        SCOPED_TRACE(k.from);
        player->seek(k.from);
        EXPECT_EQ(ops->jumpToNextMarker(), k.acts);
        EXPECT_EQ(position(), k.to);
    }
    EXPECT_FALSE(player->suppressLoopSync());

    // Not playing: a second press after 50 ms goes one marker back, within 50 ms two.
    player->seek(at(5));
    ops->jumpToPreviousMarker();
    EXPECT_EQ(position(), at(4));
    clockMs += 60;
    ops->jumpToPreviousMarker();
    EXPECT_EQ(position(), at(2));
    clockMs += 30;
    ops->jumpToPreviousMarker();
    EXPECT_EQ(position(), 0); // from 2 s: 0, then nothing before 0
    player->seek(at(1));
    clockMs += 1000;
    ops->jumpToPreviousMarker();
    EXPECT_EQ(position(), 0); // before the first marker: the file start

    // Playing: a single press returns to the marker just passed; a second within
    // 500 ms skips one marker further back.
    player->seek(at(5));
    player->play();
    playFor(4410);
    ASSERT_TRUE(player->isPlaying());
    clockMs += 1000;
    // Playback is a little past 5 s, so this goes to 4 s and plays on from there. The clock then
    // adds only 400 ms, so the next press passes over the marker at 4 s and lands on 2 s; a press
    // after the window would return to 4 s again.
    ops->jumpToPreviousMarker();
    playFor(4410);
    EXPECT_GT(position(), at(4));
    EXPECT_LT(position(), at(5));
    clockMs += 400;
    ops->jumpToPreviousMarker();
    EXPECT_EQ(position(), at(2));
}
