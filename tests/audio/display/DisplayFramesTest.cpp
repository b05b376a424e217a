// The bars and the oscilloscope trace as numbers, from known input.
#include "audio/ScopeTrace.h"
#include "audio/SpectrumBars.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace loopdeck;

namespace {

std::array<float, 256> binsWith(int bin, float magnitude)
{
    std::array<float, 256> bins{};
    bins[std::size_t(bin)] = magnitude;
    return bins;
}

} // namespace

// The lowest bins are never shown, bar i is bin i + 5, a magnitude of 1/500 is a
// pixel (truncated), and the area's height caps everything, also what is not a
// finite number.
TEST(SpectrumBars, MapsBinsToBarHeights)
{
    struct Case { int bin; float magnitude; int bar; int height; };
    const Case cases[] = {
        {4, 1.0f, -1, 0},                         // below the first shown bin: nothing stands up
        {5, 0.021f, 0, 10},
        {5, -0.021f, 0, 10},                       // magnitudes count by size
        {40, 0.0139f, 35, 6},                     // 6.95 pixels truncate to 6
        {133, 0.051f, 128, 25},                    // the last bar
        {134, 1.0f, -1, 0},                       // past the last bar
        {20, 3.0f, 15, 48},                       // capped at the height
        {20, std::numeric_limits<float>::infinity(), 15, 48},
        {20, std::numeric_limits<float>::quiet_NaN(), 15, 0},
    };
    for (const Case &c : cases) {
        SpectrumBars bars(48);
        const auto bins = binsWith(c.bin, c.magnitude);
        bars.update(bins.data());
        for (int i = 0; i < SpectrumBars::kCount; ++i) {
            const int expected = i == c.bar ? c.height : 0;
            ASSERT_EQ(bars.bar(i), expected) << "bin " << c.bin << " magnitude " << c.magnitude << " bar " << i;
            ASSERT_EQ(bars.peak(i), expected) << "bin " << c.bin << " bar " << i;
        }
    }
}

// After a loud frame, bars sink 3 pixels and peak marks 1 pixel a frame, never
// below 0; a louder frame lifts both at once.
TEST(SpectrumBars, FallOffAndRise)
{
    SpectrumBars bars(48);
    auto loud = binsWith(10, 0.081f); // 40 pixels on bar 5
    bars.update(loud.data());
    for (int frame = 1; frame <= 45; ++frame) {
        bars.fall();
        ASSERT_EQ(bars.bar(5), std::max(0, 40 - 3 * frame)) << frame;
        ASSERT_EQ(bars.peak(5), std::max(0, 40 - frame)) << frame;
    }
    bars.update(loud.data());
    // Under a quieter sound a bar sinks in whole steps, may pass below it for a
    // frame, and stands up to it on the next.
    auto quiet = binsWith(10, 0.041f); // 20 pixels
    const int barsSeen[] = {37, 34, 31, 28, 25, 22, 19, 20, 20};
    for (int frame = 1; frame <= 9; ++frame) {
        bars.update(quiet.data());
        ASSERT_EQ(bars.bar(5), barsSeen[frame - 1]) << frame;
        ASSERT_EQ(bars.peak(5), 40 - frame) << frame;
    }
}

// Point i is word i of the 2048 bytes: a stereo frame, two consecutive mono
// samples, or a frame of more channels mixed to stereo; full scale reaches ±75
// pixels and positive samples go down.
TEST(ScopeTrace, PointsFromTheWordsOfTheOutput)
{
    struct Case
    {
        const char *name;
        int channels;
        std::vector<std::int16_t> frame; // repeated over the whole window
        int offset;
    };
    const Case cases[] = {
        {"stereo full scale up", 2, {32767, 32767}, 74},
        {"stereo full scale down", 2, {-32768, -32768}, -75},
        {"left only", 2, {32767, 0}, 37},
        {"opposite sides cancel", 2, {20000, -20000}, 0},
        {"mono", 1, {16384}, 37},
        // Even channels to the left, odd ones to the right, each side averaged.
        {"six channels", 6, {30000, 0, 0, 0, 0, 0}, 11},
        {"three channels", 3, {20000, 20000, 20000}, 60}, // the left side clips
    };
    for (const Case &c : cases) {
        const int frames = ScopeTrace::framesWanted(c.channels);
        std::vector<std::int16_t> pcm;
        for (int i = 0; i < frames; ++i)
            pcm.insert(pcm.end(), c.frame.begin(), c.frame.end());
        ScopeTrace trace;
        trace.update(pcm.data(), frames, c.channels);
        for (int i = 0; i < ScopeTrace::kPoints; ++i)
            ASSERT_EQ(trace.offset(i), c.offset) << c.name << ", point " << i;
    }

    // Mono: each point takes two consecutive samples, so samples alternating
    // between full scale up and down meet at the centre line.
    std::vector<std::int16_t> alternating(1024);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 ? -32768 : 32767;
    ScopeTrace trace;
    trace.update(alternating.data(), 1024, 1);
    EXPECT_EQ(trace.offset(0), 0);
    EXPECT_EQ(trace.offset(256), 0);
}

// Less output than the window (a stream shorter than that) reads as silence
// after its end: the trace is flat there, and nothing past the given frames is
// read (the input is an exact-size heap block, so a sanitizer sees an overrun).
TEST(ScopeTrace, ShortOutputIsZeroFilled)
{
    for (const int channels : {1, 2, 6}) {
        const int frames = 100;
        auto pcm = std::make_unique<std::int16_t[]>(std::size_t(frames * channels));
        for (int i = 0; i < frames * channels; ++i)
            pcm[std::size_t(i)] = 32767;
        ScopeTrace trace;
        trace.update(pcm.get(), frames, channels);
        const int filledPoints = channels == 1 ? frames / 2 : frames;
        for (int i = 0; i < ScopeTrace::kPoints; ++i)
            ASSERT_EQ(trace.offset(i) != 0, i < filledPoints) << channels << " channels, point " << i;
        trace.update(nullptr, 0, channels);
        for (int i = 0; i < ScopeTrace::kPoints; ++i)
            ASSERT_EQ(trace.offset(i), 0);
    }
    ScopeTrace none;
    none.update(nullptr, 500, 0);
    EXPECT_EQ(none.offset(0), 0);
}
