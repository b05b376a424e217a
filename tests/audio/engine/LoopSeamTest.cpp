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

// The level across the seam. The two sides of a seam are rarely in phase: a tone
// whose loop is not a whole number of its periods meets itself shifted, noise meets
// unrelated noise. Whatever they are, and whatever the processing after the seam
// (a stretcher, a resampler), the seam must neither dip nor swell by more than 1 dB.
namespace {

struct SeamSetting
{
    const char *name;
    float tempoPercent = 0;
    float tempoPitch = 0;
    float rateFactor = 1;   // FREQ as a factor of the source rate
    double timeFactor;      // source frames per output frame
    double pitchFactor;     // output frequency / input frequency
};

void PrintTo(const SeamSetting &s, std::ostream *os) { *os << s.name; }

class SeamLevel : public testing::TestWithParam<SeamSetting> {};

constexpr int kRate = 44100;

// Loops [start, end) of the input with the setting's processing and returns the
// output of `passes` passes.
std::vector<std::int16_t> loopOutput(const std::vector<std::int16_t> &input, std::int64_t start, std::int64_t end,
                                     double passes, const SeamSetting &s)
{
    TempoStream stream(memory(input, kRate, 1), nullptr);
    Loop loop{start * 2};
    stream.setSync(SyncType::Position, end * 2, &loopBack, &loop);
    stream.setPosition(start * 2);
    stream.setAttribute(Attribute::Tempo, s.tempoPercent);
    stream.setAttribute(Attribute::TempoPitch, s.tempoPitch);
    stream.setAttribute(Attribute::Freq, float(kRate) * s.rateFactor);
    return readFrames(stream, std::llround(double(end - start) * passes / s.timeFactor));
}

double meanSquare(const std::vector<std::int16_t> &samples, std::int64_t from, std::int64_t to)
{
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i)
        sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    return sum / double(std::max<std::int64_t>(1, to - from));
}

double decibels(double meanSquareRatio) { return 10.0 * std::log10(std::max(meanSquareRatio, 1e-12)); }

} // namespace

TEST_P(SeamLevel, ToneKeepsItsLevel)
{
    const SeamSetting s = GetParam();
    const auto input = sine(441, kRate, 1, 1.0);
    // A quarter, a half and 0.58 of a period left over at the end of the loop: the
    // sides meet a quarter, half and 0.58 of a turn apart.
    for (const std::int64_t region : {13225, 13250, 13258}) {
        const std::int64_t start = 11025;
        const int passes = 3;
        const auto out = loopOutput(input, start, start + region, passes, s);
        const double pass = double(region) / s.timeFactor;
        ASSERT_GE(double(out.size()), pass * passes - 1) << s.name;
        // Windows of whole periods of the output tone, so that a steady tone
        // measures steady.
        const auto window = std::int64_t(std::llround(4.0 * kRate / (441.0 * s.pitchFactor)));
        const std::int64_t reach = kRate * 60 / 1000;
        double worst = 0;
        for (int p = 1; p < passes; ++p) {
            const auto seam = std::int64_t(std::llround(pass * p));
            const auto quiet = std::int64_t(pass * (p - 0.5));
            const double steady = meanSquare(out, quiet - kRate / 20, quiet + kRate / 20);
            for (std::int64_t at = seam - reach; at < seam + reach; at += 25) {
                const double level = decibels(meanSquare(out, at, at + window) / steady);
                if (std::abs(level) > std::abs(worst))
                    worst = level;
            }
        }
        EXPECT_LE(std::abs(worst), 1.0) << s.name << ", loop of " << region << " frames: " << worst << " dB";
    }
}

TEST_P(SeamLevel, NoiseKeepsItsLevel)
{
    const SeamSetting s = GetParam();
    const auto input = noise(kRate, 1, 2.5);
    // Noise meets unrelated noise at every seam; one seam says little, so the
    // level is the mean over a dozen loops, window by window around the seam.
    const std::int64_t window = kRate * 5 / 1000;
    const std::int64_t reach = kRate * 60 / 1000;
    const int windows = int(2 * reach / (window / 2));
    std::vector<double> around(std::size_t(windows), 0.0);
    double steady = 0;
    const int loops = 12;
    for (int k = 0; k < loops; ++k) {
        const std::int64_t start = 11025 + k * 4001;
        const std::int64_t region = 26460 + k * 331;
        const auto out = loopOutput(input, start, start + region, 1.8, s);
        const auto seam = std::int64_t(std::llround(double(region) / s.timeFactor));
        ASSERT_GE(std::int64_t(out.size()), seam + reach * 3) << s.name;
        steady += meanSquare(out, seam - reach * 3, seam - reach * 3 / 2) / 2
            + meanSquare(out, seam + reach * 3 / 2, seam + reach * 3) / 2;
        for (int w = 0; w < windows; ++w) {
            const std::int64_t at = seam - reach + w * (window / 2);
            around[std::size_t(w)] += meanSquare(out, at, at + window);
        }
    }
    for (int w = 0; w < windows; ++w) {
        const double level = decibels(around[std::size_t(w)] / steady);
        EXPECT_LE(std::abs(level), 1.0) << s.name << ": " << level << " dB at "
                                        << double(w * (window / 2) - reach) * 1000.0 / kRate << " ms from the seam";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SeamLevel, testing::Values(
    SeamSetting{"tempo 50%", -50, 0, 1, 0.5, 1.0},
    SeamSetting{"tempo 75%", -25, 0, 1, 0.75, 1.0},
    SeamSetting{"tempo 100%", 0, 0, 1, 1.0, 1.0},
    SeamSetting{"tempo 150%", 50, 0, 1, 1.5, 1.0},
    SeamSetting{"tempo 200%", 100, 0, 1, 2.0, 1.0},
    SeamSetting{"pitch +3", 0, 3, 1, 1.0, 1.189207115},
    SeamSetting{"tempo 75%, pitch -2", -25, -2, 1, 0.75, 0.8908987181},
    SeamSetting{"rate 1.35 (resampling)", 0, 0, 1.35f, 1.35, 1.35}),
    [](const testing::TestParamInfo<SeamSetting> &param) { return "case" + std::to_string(param.index); });
