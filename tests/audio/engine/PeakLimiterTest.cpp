// The limiter that brings MIDI renders to the level of recordings: what stays
// below the ceiling passes unchanged (only delayed), what would pass it is
// turned down smoothly before it arrives, and block sizes change nothing.
#include "audio/engine/PeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using loopdeck::audio::PeakLimiter;

namespace {

constexpr int kLookAhead = 132;

// A 220 Hz tone at `level`, with a burst at `burstLevel` from frame 20000 to 24000.
std::vector<float> toneWithBurst(int frames, float level, float burstLevel)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float a = (i >= 20000 && i < 24000) ? burstLevel : level;
        x[std::size_t(i)] = a * float(std::sin(2 * M_PI * 220.0 * i / 44100.0));
    }
    return x;
}

std::vector<float> run(PeakLimiter &limiter, std::vector<float> left, std::vector<float> &right, int block)
{
    for (std::size_t at = 0; at < left.size(); at += std::size_t(block)) {
        const int n = int(std::min<std::size_t>(std::size_t(block), left.size() - at));
        limiter.process(left.data() + at, right.data() + at, n);
    }
    return left;
}

} // namespace

TEST(PeakLimiter, QuietSoundPassesDelayedAndRaisedByTheMakeUpGainOnly)
{
    const std::vector<float> in = toneWithBurst(30000, 0.2f, 0.2f);
    PeakLimiter limiter(2.0f, 0.832f, kLookAhead, 3528);
    std::vector<float> right = in;
    const std::vector<float> out = run(limiter, in, right, 4096);
    for (int i = 0; i < kLookAhead; ++i)
        ASSERT_EQ(out[std::size_t(i)], 0.0f);
    for (std::size_t i = kLookAhead; i < in.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], 2.0f * in[i - kLookAhead]) << i;
}

TEST(PeakLimiter, LoudPeaksStayBelowTheCeilingWithoutAStepInTheGain)
{
    const std::vector<float> in = toneWithBurst(60000, 0.2f, 1.5f);
    PeakLimiter limiter(2.0f, 0.832f, kLookAhead, 3528);
    std::vector<float> right = in;
    const std::vector<float> out = run(limiter, in, right, 4096);
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 0.832f * 1.0001f);
    EXPECT_GT(peak, 0.8f) << "limited to the ceiling, not far below it";
    // The gain (output over delayed input, where the input is not near zero)
    // moves by small steps: a frame moves it by at most a look-ahead's share
    // of the whole range, so a drop is spread over the look-ahead.
    double lastGain = -1;
    std::size_t last = 0;
    for (std::size_t i = kLookAhead; i < in.size(); ++i) {
        const float x = 2.0f * in[i - kLookAhead];
        if (std::fabs(x) < 0.05f)
            continue;
        const double gain = double(out[i]) / double(x);
        if (lastGain >= 0) {
            ASSERT_LE(std::fabs(gain - lastGain), double(i - last) / kLookAhead + 1e-4) << i;
        }
        lastGain = gain;
        last = i;
    }
    // After the burst the gain comes back to 1.
    EXPECT_NEAR(out[59000], 2.0f * in[59000 - kLookAhead], 1e-3);
}

TEST(PeakLimiter, BlockSizesChangeNothing)
{
    const std::vector<float> in = toneWithBurst(40000, 0.3f, 1.2f);
    std::vector<float> r1 = in, r2 = in;
    PeakLimiter a(2.0f, 0.832f, kLookAhead, 3528), b(2.0f, 0.832f, kLookAhead, 3528);
    const std::vector<float> whole = run(a, in, r1, 4096);
    const std::vector<float> small = run(b, in, r2, 61);
    EXPECT_EQ(whole, small);
    EXPECT_EQ(r1, whole) << "both channels take the same gain";
}
