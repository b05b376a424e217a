// Snapping to the nearest beat or bar, and loops counted in bars.

#include "beats/GridCorrections.h"
#include "beats/Snap.h"

#include <gtest/gtest.h>

namespace loopdeck::beats {
namespace {

// A beat every 1000 frames from frame 500, bars of four starting at the third
// beat (two beats of pickup), 20 beats in a file of 21000 frames.
BeatGrid grid()
{
    BeatGrid g;
    g.sampleRate = 44100;
    g.lengthFrames = 21000;
    for (int i = 0; i < 20; ++i)
        g.beats.push_back({500 + 1000 * i, 0, 1});
    numberBars(g.beats, 2, 4);
    g.bpm = 60.0 * 44100 / 1000;
    return g;
}

TEST(Snap, NearestBeatAndWithTheModifierNearestBar)
{
    const BeatGrid g = grid(); // bar starts at 2500, 6500, 10500, 14500, 18500
    const struct
    {
        std::int64_t frame;
        bool toBar;
        std::int64_t expected;
    } cases[] = {
        {0, false, 500},        {1400, false, 1500},  {1000, false, 500}, // a tie goes earlier
        {1001, false, 1500},    {30000, false, 19500}, {7900, false, 7500},
        {0, true, 2500},        {4400, true, 2500},   {4600, true, 6500},
        {7900, true, 6500},     {20999, true, 18500},
    };
    for (const auto &c : cases)
        EXPECT_EQ(snapFrame(g, c.frame, c.toBar), c.expected) << c.frame << (c.toBar ? " to a bar" : "");
    EXPECT_EQ(snapFrame(BeatGrid{}, 1234, false), 1234);
    EXPECT_EQ(snapFrame(BeatGrid{}, 1234, true), 1234);
}

TEST(Snap, LoopOfNBarsFromTheBarThatHoldsThePosition)
{
    const BeatGrid g = grid();
    using Loop = std::optional<std::pair<std::int64_t, std::int64_t>>;
    const struct
    {
        std::int64_t frame;
        int bars;
        Loop loop;
    } cases[] = {
        {7000, 1, Loop{{6500, 10500}}},
        {6500, 2, Loop{{6500, 14500}}},
        {10499, 2, Loop{{6500, 14500}}},
        {100, 1, Loop{{2500, 6500}}},     // in the pickup: the first bar
        {15000, 1, Loop{{14500, 18500}}},
        {15000, 4, Loop{{14500, 20999}}}, // past the tracked bars, up to the file's end
        {7000, 0, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(barsFrom(g, c.frame, c.bars), c.loop) << c.frame << " " << c.bars;
    EXPECT_EQ(barsFrom(BeatGrid{}, 0, 1), std::nullopt);
}

} // namespace
} // namespace loopdeck::beats
