// The player's metronome on a play stream: the grid's beats clicked when on,
// nothing when off or without a grid, the count-in before play and before
// each pass when chosen.

#include "beats/ClickControl.h"

#include "audio/engine/MemoryStream.h"
#include "audio/engine/TempoStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace loopdeck::beats {
namespace {

constexpr int kRate = 44100;

struct Fixture
{
    // Four seconds of silence; a grid of 120 BPM in 4 from 0.25 s.
    Fixture()
        : stream(std::make_unique<audio::MemoryStream>(audio::ChannelInfo{kRate, 1},
                                                       std::vector<std::int16_t>(4 * kRate, 0)),
                 nullptr)
        , control([this] { return &stream; })
    {
        grid.sampleRate = kRate;
        grid.lengthFrames = 4 * kRate;
        grid.bpm = 120;
        for (int k = 0; k < 7; ++k)
            grid.beats.push_back({kRate / 4 + k * kRate / 2, k / 4 + 1, k % 4 + 1});
    }

    std::vector<std::int16_t> readAll()
    {
        std::vector<std::int16_t> out;
        std::vector<std::int16_t> block(4096);
        for (;;) {
            const int bytes = stream.read(block.data(), int(block.size()) * 2);
            if (bytes <= 0)
                return out;
            out.insert(out.end(), block.begin(), block.begin() + bytes / 2);
        }
    }

    static int loudFrames(const std::vector<std::int16_t> &out)
    {
        return int(std::count_if(out.begin(), out.end(), [](std::int16_t s) { return std::abs(int(s)) > 300; }));
    }

    audio::TempoStream stream;
    ClickControl control;
    BeatGrid grid;
};

TEST(ClickControl, ClicksTheGridOnlyWhenOnAndWithBeats)
{
    Fixture f;
    f.control.setClickOn(true); // no grid yet: nothing to click on
    EXPECT_EQ(Fixture::loudFrames(f.readAll()), 0);

    f.stream.setPosition(0);
    f.control.setGrid(f.grid);
    const auto clicked = f.readAll();
    EXPECT_GT(Fixture::loudFrames(clicked), 0);
    EXPECT_EQ(clicked.size(), std::size_t(4 * kRate));

    f.stream.setPosition(0);
    f.control.setClickOn(false);
    EXPECT_EQ(Fixture::loudFrames(f.readAll()), 0);
}

TEST(ClickControl, CountsInBeforePlayAndBeforeEachPassWhenChosen)
{
    Fixture f;
    f.control.setGrid(f.grid);
    EXPECT_FALSE(f.control.setCountInBars(3));
    ASSERT_TRUE(f.control.setCountInBars(2));
    f.control.beforePlay(); // 2 bars of 4 at 120 BPM: 4 s
    const auto out = f.readAll();
    EXPECT_EQ(out.size(), std::size_t(8 * kRate));
    EXPECT_GT(Fixture::loudFrames(out), 0) << "the count-in clicks even with the click off";

    // Before each pass: one pass of 1 s and its count-in per loop.
    f.stream.setPosition(0);
    f.control.setCountInEachPass(true);
    f.stream.setSync(
        audio::SyncType::Position, 2 * kRate * 2, // bytes of mono 16-bit: 2 s
        [](audio::SyncHandle, audio::TempoStream &s, void *user) {
            s.setPosition(kRate * 2); // back to 1 s
            ClickControl::passThunk(s, user);
        },
        &f.control);
    f.stream.setPosition(kRate * 2); // 1 s: the loop is 1 s .. 2 s
    std::vector<std::int16_t> looped(std::size_t(3 * (kRate + 4 * kRate)));
    EXPECT_EQ(f.stream.read(looped.data(), int(looped.size()) * 2), int(looped.size()) * 2);
    // The seams fall every 5 s of output: 1 s of the pass, then 4 s of count-in
    // whose first click sounds at the seam.
    for (int p = 0; p < 3; ++p)
        EXPECT_GT(std::abs(int(looped[std::size_t(p * 5 * kRate + kRate + 10)])), 300) << "pass " << p;
}

} // namespace
} // namespace loopdeck::beats
