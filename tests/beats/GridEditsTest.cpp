// The user's corrections of a grid as they are kept: applied again to the
// tracked grid, and written to and read from their line of text.

#include "beats/GridCorrections.h"
#include "beats/GridEdits.h"

#include <gtest/gtest.h>

namespace loopdeck::beats {
namespace {

// 120 BPM at 44100 Hz for 60 s, bars of four from the first beat.
BeatGrid steadyGrid()
{
    BeatGrid g;
    g.sampleRate = 44100;
    g.lengthFrames = 44100 * 60;
    for (std::int64_t f = 0; f < g.lengthFrames; f += 22050)
        g.beats.push_back({f, 0, 1});
    numberBars(g.beats, 0, 4);
    g.bpm = 120.0;
    return g;
}

TEST(GridEdits, ApplyAgainGivesTheCorrectedGrid)
{
    const BeatGrid tracked = steadyGrid();
    EXPECT_EQ(applyEdits(tracked, {}), tracked);

    GridEdits e;
    e.tempoSteps = -1;
    e.beatsPerBar = 3;
    e.barStartFrame = 22050 * 2 + 100; // the beat at 1 s starts a bar
    const BeatGrid g = applyEdits(tracked, e);
    EXPECT_NEAR(g.bpm, 60.0, 0.01);
    EXPECT_EQ(g.beatsPerBar, 3);
    const auto bar = std::find_if(g.beats.begin(), g.beats.end(), [](const Beat &b) { return b.frame == 44100; });
    ASSERT_NE(bar, g.beats.end());
    EXPECT_TRUE(bar->startsBar());

    // Halved then doubled: the tracked tempo again.
    GridEdits halve, twice;
    halve.tempoSteps = -1;
    twice.tempoSteps = 1;
    const BeatGrid there = applyEdits(tracked, halve);
    const BeatGrid andBack = applyEdits(there, twice);
    EXPECT_NEAR(andBack.bpm, tracked.bpm, 0.01);

    GridEdits later;
    later.nudgeMs = 10.0;
    EXPECT_EQ(applyEdits(tracked, later).beats.front().frame, 441);
}

TEST(GridEdits, TextRoundTripAndForgivingReading)
{
    GridEdits all;
    all.tappedBpm = 121.5;
    all.tempoSteps = -1;
    all.nudgeMs = -12.25;
    all.beatsPerBar = 7;
    all.barStartFrame = 123456;
    EXPECT_EQ(editsText(all), "tap=121.5 tempo=-1 nudge=-12.25 meter=7 bar=123456");
    EXPECT_EQ(parseEdits(editsText(all)), all);
    EXPECT_EQ(editsText({}), "");

    const struct
    {
        const char *text;
        std::optional<GridEdits> edits;
    } cases[] = {
        {"", std::nullopt},
        {"nonsense", std::nullopt},
        {"meter=3 colour=blue", GridEdits{0, 0, 0, 3, std::nullopt}},     // a later build's field is skipped
        {"meter=13 tempo=-1", GridEdits{0, -1, 0, 0, std::nullopt}},      // a meter no correction makes
        {"tap=5000 bar=-4 nudge=x", std::nullopt},                      // nothing that reads
        {"  bar=44100   tap=90 ", GridEdits{90, 0, 0, 0, std::int64_t(44100)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseEdits(c.text), c.edits) << c.text;
}

} // namespace
} // namespace loopdeck::beats
