// Corrections of a grid: each is one action and must leave a grid that reads
// like an analysed one (bars numbered from 1, a pickup as bar 0).

#include "beats/GridCorrections.h"

#include <gtest/gtest.h>

namespace loopdeck::beats {
namespace {

// 16 beats at 120 BPM (22050 frames apart) from frame 11025, bars of 4 starting
// on beat `downbeat`.
BeatGrid steadyGrid(std::size_t downbeat = 0, std::size_t count = 16)
{
    BeatGrid grid;
    grid.sampleRate = 44100;
    grid.lengthFrames = 11025 + std::int64_t(count - 1) * 22050 + 100; // ends just after the last beat
    for (std::size_t i = 0; i < count; ++i)
        grid.beats.push_back(Beat{11025 + std::int64_t(i) * 22050, 0, 1});
    numberBars(grid.beats, downbeat, 4);
    grid.bpm = gridBpm(grid.beats, grid.sampleRate);
    return grid;
}

std::vector<std::int64_t> barStarts(const BeatGrid &grid)
{
    std::vector<std::int64_t> out;
    for (const Beat &b : grid.beats)
        if (b.startsBar())
            out.push_back(b.frame);
    return out;
}

TEST(GridCorrections, BarsAreNumberedFromTheFirstWholeBarWithAPickupBefore)
{
    const BeatGrid grid = steadyGrid(6);
    // Beats 0 and 1 are the last two beats of a pickup bar; beat 2 starts bar 1.
    EXPECT_EQ(grid.beats[0].bar, 0);
    EXPECT_EQ(grid.beats[0].beatInBar, 3);
    EXPECT_EQ(grid.beats[1].beatInBar, 4);
    EXPECT_EQ(grid.beats[2].bar, 1);
    EXPECT_TRUE(grid.beats[2].startsBar());
    EXPECT_EQ(grid.beats[6].bar, 2);
    EXPECT_EQ(grid.beats[15].bar, 4);
    EXPECT_EQ(grid.beats[15].beatInBar, 2);
    EXPECT_DOUBLE_EQ(grid.bpm, 120.0);
}

TEST(GridCorrections, HalveAndDoubleChangeTheTempoAndKeepTheBarStarts)
{
    const BeatGrid grid = steadyGrid(1);
    const BeatGrid half = halveTempo(grid);
    EXPECT_DOUBLE_EQ(half.bpm, 60.0);
    ASSERT_EQ(half.beats.size(), 8u);
    EXPECT_EQ(half.beats[0].frame, grid.beats[1].frame);
    EXPECT_TRUE(half.beats[0].startsBar());
    EXPECT_EQ(barStarts(half).front(), barStarts(grid).front());

    const BeatGrid twice = doubleTempo(grid);
    EXPECT_DOUBLE_EQ(twice.bpm, 240.0);
    EXPECT_EQ(twice.beats.size(), 31u); // none after the last beat: the file ends there
    EXPECT_EQ(twice.beats[1].frame, 11025 + 11025);
    EXPECT_EQ(barStarts(twice).front(), barStarts(grid).front());
    // Back and forth gives the grid again.
    EXPECT_EQ(halveTempo(twice).beats, grid.beats);

    // Outside 20..400 BPM nothing changes.
    BeatGrid fast = grid;
    for (Beat &b : fast.beats)
        b.frame = b.frame / 4;
    fast.bpm = gridBpm(fast.beats, fast.sampleRate);
    EXPECT_EQ(doubleTempo(fast), fast);
}

TEST(GridCorrections, DownbeatShiftsAndBarStartsAtAFrame)
{
    const BeatGrid grid = steadyGrid(0);
    struct Case
    {
        const char *name;
        BeatGrid corrected;
        std::size_t firstBarStart;
    };
    const Case cases[] = {
        {"one beat later", shiftDownbeat(grid, 1), 1},
        {"one beat earlier wraps to the bar's last beat", shiftDownbeat(grid, -1), 3},
        {"a whole bar is no change", shiftDownbeat(grid, 4), 0},
        {"nearest beat to a frame just after beat 6", barStartsAt(grid, grid.beats[6].frame + 5000), 2},
        {"nearest beat to a frame just before beat 7", barStartsAt(grid, grid.beats[7].frame - 5000), 3},
        {"before the first beat", barStartsAt(grid, 0), 0},
        {"after the last beat", barStartsAt(grid, grid.lengthFrames + 100000), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstBarStart(c.corrected), c.firstBarStart);
        for (std::size_t i = 0; i < grid.beats.size(); ++i)
            EXPECT_EQ(c.corrected.beats[i].frame, grid.beats[i].frame); // beats never move
    }
}

TEST(GridCorrections, NudgeMovesEveryBeatAndDropsThoseThatLeaveTheFile)
{
    const BeatGrid grid = steadyGrid(0);
    const BeatGrid later = nudge(grid, 10.0);
    ASSERT_EQ(later.beats.size(), grid.beats.size() - 1); // the last beat now lies past the end
    for (std::size_t i = 0; i < later.beats.size(); ++i) {
        EXPECT_EQ(later.beats[i].frame, grid.beats[i].frame + 441);
        EXPECT_EQ(later.beats[i].bar, grid.beats[i].bar);
    }
    const BeatGrid earlier = nudge(grid, -300.0); // 13230 frames: the first beat goes
    ASSERT_EQ(earlier.beats.size(), grid.beats.size() - 1);
    EXPECT_EQ(earlier.beats[0].frame, grid.beats[1].frame - 13230);
    EXPECT_EQ(earlier.beats[0].beatInBar, 2);
    EXPECT_EQ(nudge(grid, 1e9), grid);
}

TEST(GridCorrections, BeatsPerBarFrom2To12)
{
    const BeatGrid grid = steadyGrid(2);
    const BeatGrid waltz = setBeatsPerBar(grid, 3);
    EXPECT_EQ(waltz.beatsPerBar, 3);
    EXPECT_EQ(barStarts(waltz).front(), grid.beats[2].frame);
    EXPECT_EQ(barStarts(waltz)[1], grid.beats[5].frame);
    EXPECT_EQ(setBeatsPerBar(grid, 1), grid);
    EXPECT_EQ(setBeatsPerBar(grid, 13), grid);
    EXPECT_EQ(setBeatsPerBar(grid, 12).beatsPerBar, 12);
}

TEST(GridCorrections, AGridWithoutBeatsStaysAsItIs)
{
    BeatGrid none;
    none.sampleRate = 44100;
    none.lengthFrames = 441000;
    EXPECT_EQ(halveTempo(none), none);
    EXPECT_EQ(doubleTempo(none), none);
    EXPECT_EQ(shiftDownbeat(none, 1), none);
    EXPECT_EQ(barStartsAt(none, 1000), none);
    EXPECT_EQ(nudge(none, 5), none);
    EXPECT_EQ(setBeatsPerBar(none, 3), none);
}

TEST(GridCorrections, TempoFromTaps)
{
    EXPECT_FALSE(tempoFromTaps({0.0, 0.5, 1.0}).has_value()); // three taps are not enough
    EXPECT_DOUBLE_EQ(*tempoFromTaps({0.0, 0.5, 1.0, 1.5}), 120.0);
    // One late tap does not move the tempo.
    EXPECT_DOUBLE_EQ(*tempoFromTaps({0.0, 0.5, 1.0, 1.62, 2.0, 2.5}), 120.0);
    EXPECT_FALSE(tempoFromTaps({0.0, 0.01, 0.02, 0.03}).has_value());
    EXPECT_FALSE(tempoFromTaps({0.0, 0.0, 0.0, 0.0}).has_value());
}

} // namespace
} // namespace loopdeck::beats
