// The analysis on sounds whose beat is known: clicks at known frames, and
// sounds that have no beat at all.

#include "beats/BeatAnalysis.h"

#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace loopdeck::beats {
namespace {

// A click: a 1.5 kHz burst of 15 ms that dies away; the first of every bar louder.
std::int16_t clickSample(std::int64_t sinceClick, int rate, bool accent)
{
    const double t = double(sinceClick) / rate;
    if (t < 0 || t > 0.015)
        return 0;
    const double amp = (accent ? 24000.0 : 12000.0) * std::exp(-t * 300.0);
    return std::int16_t(amp * std::sin(2 * M_PI * 1500.0 * t));
}

struct ClickTrack
{
    int rate;
    double bpm;
    double seconds;
    double firstSeconds; // the first click
    int beatsPerBar;

    double period() const { return 60.0 * rate / bpm; }
    std::int64_t clickFrame(int k) const { return std::llround(firstSeconds * rate + k * period()); }
    std::int64_t frames() const { return std::int64_t(seconds * rate); }

    // Under the clicks a chord that changes with every bar, as music's
    // harmony does: that is what tells the downbeat finder where bars start.
    std::int16_t sampleAt(std::int64_t frame) const
    {
        const double k = std::floor((double(frame) - firstSeconds * rate) / period());
        if (k < 0)
            return 0;
        static constexpr double kRoots[] = {110.0, 146.83, 130.81, 164.81};
        const double root = kRoots[std::int64_t(k) / beatsPerBar % 4];
        const double t = double(frame) / rate;
        const double chord = 2500.0 * (std::sin(2 * M_PI * root * t) + std::sin(2 * M_PI * root * 1.5 * t));
        return std::int16_t(chord + clickSample(frame - clickFrame(int(k)), rate, int(k) % beatsPerBar == 0));
    }

    test::GeneratedStream stream() const
    {
        return test::GeneratedStream(rate, 2, frames(),
                                     [*this](std::int64_t frame, int) { return sampleAt(frame); });
    }
};

// How many tracked beats lie within `tolerance` seconds of a click, and how
// many lie nowhere near one.
struct Match
{
    int matched = 0;
    int stray = 0;
};

Match matchClicks(const BeatGrid &grid, const ClickTrack &track, double tolerance)
{
    Match m;
    const double tol = tolerance * track.rate;
    for (const Beat &b : grid.beats) {
        const double k = std::round((double(b.frame) - track.firstSeconds * track.rate) / track.period());
        const double error = std::abs(double(b.frame - track.clickFrame(int(k))));
        (error <= tol ? m.matched : m.stray)++;
    }
    return m;
}

TEST(BeatAnalysis, ClickTrackGivesItsTempoBeatsAndBars)
{
    // 44100 Hz goes straight to the tracker; 48000 Hz goes through the resampler
    // first, so the mapping back to the file's frames is checked too.
    const ClickTrack tracks[] = {
        {44100, 120.0, 40.0, 0.25, 4},
        {48000, 97.0, 45.0, 0.6, 4},
        {44100, 140.0, 40.0, 0.1, 3},
    };
    for (const ClickTrack &track : tracks) {
        SCOPED_TRACE(testing::Message() << track.rate << " Hz, " << track.bpm << " BPM");
        auto stream = track.stream();
        AnalysisOptions options;
        options.beatsPerBar = track.beatsPerBar;
        const AnalysisResult result = analyzeStream(stream, nullptr, options);
        ASSERT_TRUE(result.ok()) << result.error;
        const BeatGrid &grid = result.grid;
        ASSERT_TRUE(grid.hasBeats());
        EXPECT_NEAR(grid.bpm, track.bpm, 0.5);
        EXPECT_EQ(grid.sampleRate, track.rate);
        EXPECT_GE(grid.confidence, kSteadyBeatThreshold);

        const Match m = matchClicks(grid, track, 0.020);
        const int clicks = int((track.seconds - track.firstSeconds) * track.bpm / 60.0);
        EXPECT_EQ(m.stray, 0);
        EXPECT_GE(m.matched, clicks - 2);

        // The accented clicks start the bars.
        int wrongBars = 0;
        for (const Beat &b : grid.beats) {
            const auto k = std::llround((double(b.frame) - track.firstSeconds * track.rate) / track.period());
            wrongBars += b.startsBar() != (k % track.beatsPerBar == 0);
        }
        EXPECT_EQ(wrongBars, 0);
    }
}

TEST(BeatAnalysis, NoBeatsInTheSilenceAfterTheMusic)
{
    // 30 s of clicks, then 30 s of silence (a long fade-out or a pause at the
    // end of a take): the grid ends with the music.
    const ClickTrack track{44100, 120.0, 30.0, 0.25, 4};
    test::GeneratedStream stream(44100, 2, 2 * track.frames(), [&](std::int64_t frame, int) -> std::int16_t {
        return frame < track.frames() ? track.sampleAt(frame) : 0;
    });
    const AnalysisResult result = analyzeStream(stream);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_TRUE(result.grid.hasBeats());
    EXPECT_LT(result.grid.beats.back().frame, track.frames() + std::int64_t(track.period()));
    EXPECT_EQ(matchClicks(result.grid, track, 0.020).stray, 0);
}

TEST(BeatAnalysis, ALongFileIsTrackedInStretchesWithoutALostOrDoubledBeat)
{
    // 14 minutes: longer than one stretch of the tracker, so the beats of two
    // stretches are joined in their overlap.
    const ClickTrack track{44100, 131.0, 14 * 60.0, 0.4, 4};
    auto stream = track.stream();
    const AnalysisResult result = analyzeStream(stream);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.grid.hasBeats());
    const Match m = matchClicks(result.grid, track, 0.020);
    EXPECT_EQ(m.stray, 0);
    const int clicks = int((track.seconds - track.firstSeconds) * track.bpm / 60.0);
    EXPECT_GE(m.matched, clicks - 2);
    EXPECT_LE(int(result.grid.beats.size()), clicks + 1);
    for (std::size_t i = 1; i < result.grid.beats.size(); ++i)
        ASSERT_NEAR(double(result.grid.beats[i].frame - result.grid.beats[i - 1].frame), track.period(),
                    0.04 * track.rate)
            << "between beats " << i - 1 << " and " << i;
}

TEST(BeatAnalysis, RetrackHoldsToATappedTempo)
{
    // The user taps half the tempo the tracker heard: the beats follow the taps'
    // tempo and still sit on clicks, and the bar start the user had stays.
    const ClickTrack track{44100, 120.0, 40.0, 0.25, 4};
    auto stream = track.stream();
    const AnalysisResult result = analyzeStream(stream);
    ASSERT_TRUE(result.grid.hasBeats());
    const BeatGrid slow = retrack(result.curve, 60.0, result.grid);
    ASSERT_TRUE(slow.hasBeats());
    EXPECT_NEAR(slow.bpm, 60.0, 0.5);
    EXPECT_EQ(matchClicks(slow, track, 0.020).stray, 0);
    EXPECT_EQ(slow.key, result.grid.key);
    const auto firstBar = [](const BeatGrid &g) {
        for (const Beat &b : g.beats)
            if (b.startsBar())
                return b.frame;
        return std::int64_t(-1);
    };
    EXPECT_NEAR(double(firstBar(slow)), double(firstBar(result.grid)), 0.020 * track.rate);
}

TEST(BeatAnalysis, SoundsWithoutABeatGiveNoGrid)
{
    struct Case
    {
        const char *name;
        double seconds;
        test::GeneratedStream::Sample sample;
    };
    const Case cases[] = {
        {"silence", 30.0, [](std::int64_t, int) -> std::int16_t { return 0; }},
        {"white noise", 30.0,
         [](std::int64_t frame, int channel) -> std::int16_t {
             std::uint64_t x = std::uint64_t(frame * 2 + channel) * 6364136223846793005ull + 1442695040888963407ull;
             x ^= x >> 33;
             x *= 0xff51afd7ed558ccdull;
             x ^= x >> 33;
             return std::int16_t(int(x & 0x3FFF) - 0x2000);
         }},
        // Clicks, but too few seconds of them to call it a steady beat.
        {"short click track", 4.0,
         [](std::int64_t frame, int) -> std::int16_t { return clickSample(frame % 22050, 44100, false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::GeneratedStream stream(44100, 2, std::int64_t(c.seconds * 44100), c.sample);
        const AnalysisResult result = analyzeStream(stream);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_FALSE(result.grid.hasBeats());
        EXPECT_EQ(result.grid.bpm, 0.0);
    }
}

TEST(BeatAnalysis, CancelStopsTheAnalysis)
{
    const ClickTrack track{44100, 120.0, 600.0, 0.0, 4};
    auto stream = track.stream();
    std::atomic<bool> cancel{false};
    int reads = 0;
    stream.onRead = [&] {
        if (++reads == 10)
            cancel = true;
    };
    const AnalysisResult result = analyzeStream(stream, &cancel);
    EXPECT_EQ(result.status, AnalysisStatus::Cancelled);
    EXPECT_LE(reads, 11);
}

TEST(BeatAnalysis, ChordGivesItsKey)
{
    // An A minor triad (A3 C4 E4) held for 20 s.
    test::GeneratedStream stream(44100, 1, 20 * 44100, [](std::int64_t frame, int) -> std::int16_t {
        const double t = double(frame) / 44100;
        double v = 0;
        for (double f : {220.0, 261.63, 329.63, 440.0})
            v += std::sin(2 * M_PI * f * t);
        return std::int16_t(5000 * v);
    });
    const AnalysisResult result = analyzeStream(stream);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.grid.key, "A minor");
}

} // namespace
} // namespace loopdeck::beats
