// Looping as the player does it: a mix-time sync at the loop end sets the
// position back to the loop start.
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

namespace {

struct Loop
{
    std::int64_t start = 0;
    int restarts = 0;
};

void loopBack(SyncHandle, TempoStream &stream, void *user)
{
    auto *loop = static_cast<Loop *>(user);
    ++loop->restarts;
    if (!stream.setPosition(loop->start))
        stream.setPosition(0);
}

} // namespace

TEST(LoopSeam, RepeatsTheRegionExactlyWithACleanSeam)
{
    const int rate = 44100;
    const auto input = sine(440, rate, 2, 3.0);
    TempoStream stream(memory(input, rate, 2), nullptr);
    // 0.5 s .. 1.7371 s: not a whole number of periods of 440 Hz.
    const std::int64_t startFrame = 22050, endFrame = 76607, region = endFrame - startFrame;
    Loop loop{startFrame * 4};
    stream.setSync(SyncType::Position, endFrame * 4, &loopBack, &loop);
    stream.setPosition(startFrame * 4);

    const int passes = 6;
    const auto out = readFrames(stream, region * passes);
    ASSERT_EQ(std::int64_t(out.size()) / 2, region * passes);
    EXPECT_EQ(loop.restarts, passes);

    const std::int64_t crossfade = rate / 100; // the last 10 ms before a seam may differ
    const int sineStep = largestStep(input, 2, 0, rate);
    for (int p = 0; p < passes; ++p) {
        for (std::int64_t i = 0; i < region - crossfade; ++i) {
            const std::size_t o = std::size_t((p * region + i) * 2);
            ASSERT_EQ(out[o], input[std::size_t((startFrame + i) * 2)]) << "pass " << p << " frame " << i;
        }
    }
    EXPECT_LE(largestStep(out, 2, 0, region * passes), sineStep + 2) << "no click at the seams";
    EXPECT_EQ(stream.position(), startFrame * 4) << "after whole passes the position is back at the start";
}

TEST(LoopSeam, WholeFileLoopWrapsToTheFirstFrame)
{
    const auto input = noise(44100, 1, 0.5);
    TempoStream stream(memory(input, 44100, 1), nullptr);
    const std::int64_t lastByte = stream.length() - 1;
    Loop loop{0};
    stream.setSync(SyncType::Position, lastByte, &loopBack, &loop);
    const std::int64_t frames = std::int64_t(input.size());
    const auto out = readFrames(stream, frames * 3);
    ASSERT_EQ(out.size(), input.size() * 3);
    EXPECT_EQ(loop.restarts, 3);
    // Each pass plays up to the last frame (the sync stands there) and restarts at 0.
    const std::int64_t period = frames - 1;
    for (std::int64_t i = 0; i < period - 441; ++i)
        ASSERT_EQ(out[std::size_t(period + i)], input[std::size_t(i)]) << i;
}

TEST(LoopSeam, LoopingAtOtherSpeedsNeitherDriftsNorGaps)
{
    const int rate = 44100;
    const auto input = sine(440, rate, 1, 1.0);
    for (double speed : {0.5, 2.0}) {
        TempoStream stream(memory(input, rate, 1), nullptr);
        const std::int64_t startFrame = 4410, endFrame = 4410 + 4410; // the shortest loop, 0.1 s
        Loop loop{startFrame * 2};
        stream.setSync(SyncType::Position, endFrame * 2, &loopBack, &loop);
        stream.setPosition(startFrame * 2);
        stream.setAttribute(Attribute::Tempo, float((speed - 1.0) * 100.0));

        const int restarts = 1000;
        const auto expectedFrames = std::int64_t(std::llround(double(endFrame - startFrame) * restarts / speed));
        const auto out = readFrames(stream, expectedFrames);
        ASSERT_EQ(std::int64_t(out.size()), expectedFrames);
        // The count of restarts over the pulled output tells the loop's true period.
        EXPECT_NEAR(loop.restarts, restarts, 2) << "speed " << speed;
        // No gap: no run of near-silence longer than 2 ms in the looped tone.
        int quiet = 0, longestQuiet = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            quiet = std::abs(int(out[i])) < 300 ? quiet + 1 : 0;
            longestQuiet = std::max(longestQuiet, quiet);
        }
        EXPECT_LT(longestQuiet, rate / 500) << "speed " << speed;
        EXPECT_NEAR(frequency(out, 1, rate, rate, std::int64_t(out.size()) - rate), 440.0, 440.0 * 0.003)
            << "speed " << speed;
    }
}
