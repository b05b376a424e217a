// The metronome click in the render path: each beat's click starts at the
// output frame where the beat's source frame is heard, at any speed and pitch
// and across loop seams.
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kTolerance = kRate / 1000; // 1 ms

// Beats every half second from 0.25 s, every fourth one accented.
std::vector<ClickBeat> halfSecondBeats(double seconds)
{
    std::vector<ClickBeat> beats;
    for (int k = 0; 0.25 + 0.5 * k < seconds; ++k)
        beats.push_back({std::int64_t(std::llround((0.25 + 0.5 * k) * kRate)), k % 4 == 0});
    return beats;
}

// Output frames where a click starts over silence: the first loud frame after
// at least 100 ms of quiet.
std::vector<std::int64_t> onsets(const std::vector<std::int16_t> &out, int channels)
{
    std::vector<std::int64_t> found;
    std::int64_t quietSince = -kRate;
    const auto frames = std::int64_t(out.size()) / channels;
    for (std::int64_t f = 0; f < frames; ++f) {
        if (std::abs(int(out[std::size_t(f * channels)])) > 300) {
            if (f - quietSince >= kRate / 10)
                found.push_back(f);
            quietSince = f;
        }
    }
    return found;
}

void expectOnsets(const std::vector<std::int64_t> &found, const std::vector<double> &expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(double(found[i]), expected[i], double(kTolerance)) << "click " << i;
}

struct Loop
{
    std::int64_t start = 0;
};

void loopBack(SyncHandle, TempoStream &stream, void *user)
{
    stream.setPosition(static_cast<Loop *>(user)->start);
}

} // namespace

TEST(Click, SoundsOnTheBeatsAtEverySpeedAndPitch)
{
    struct Case
    {
        double speed;
        double semitones;
    };
    const double seconds = 4.0;
    for (const Case c : {Case{0.5, 0}, Case{0.75, 0}, Case{1.0, 0}, Case{1.5, 0}, Case{1.0, 3}, Case{0.75, 3}}) {
        SCOPED_TRACE(testing::Message() << c.speed * 100 << " %, " << c.semitones << " semitones");
        TempoStream stream(memory(std::vector<std::int16_t>(std::size_t(seconds * kRate) * 2, 0), kRate, 2), nullptr);
        stream.setAttribute(Attribute::Tempo, float((c.speed - 1.0) * 100.0));
        stream.setAttribute(Attribute::TempoPitch, float(c.semitones));
        const auto beats = halfSecondBeats(seconds - 0.1);
        stream.click().setBeats(beats);
        stream.click().setEnabled(true);
        const auto out = readAll(stream, std::int64_t(seconds / c.speed * kRate) + kRate);
        std::vector<double> expected;
        for (const ClickBeat &b : beats)
            expected.push_back(double(b.frame) / c.speed);
        expectOnsets(onsets(out, 2), expected);
    }
}

TEST(Click, FollowsTheLoopThroughItsSeams)
{
    // The loop starts on a beat (its click sounds at every pass) and ends
    // between two; at 75 % through the stretcher.
    const double seconds = 4.0, speed = 0.75;
    const std::int64_t start = std::llround(1.25 * kRate), end = std::llround(2.6 * kRate);
    TempoStream stream(memory(std::vector<std::int16_t>(std::size_t(seconds * kRate), 0), kRate, 1), nullptr);
    stream.setAttribute(Attribute::Tempo, -25.0f);
    const auto beats = halfSecondBeats(seconds);
    stream.click().setBeats(beats);
    stream.click().setEnabled(true);
    Loop loop{start * 2};
    stream.setSync(SyncType::Position, end * 2, &loopBack, &loop);
    stream.setPosition(start * 2);
    const int passes = 4;
    const auto out = readFrames(stream, std::int64_t(double(end - start) * passes / speed));
    std::vector<double> expected;
    for (int p = 0; p < passes; ++p)
        for (const ClickBeat &b : beats)
            if (b.frame >= start && b.frame < end)
                expected.push_back(double(p * (end - start) + (b.frame - start)) / speed);
    expectOnsets(onsets(out, 1), expected);
}

TEST(Click, OffOrWithoutBeatsTheOutputIsUntouched)
{
    const auto input = sine(440, kRate, 2, 1.0);
    TempoStream plain(memory(input, kRate, 2), nullptr);
    TempoStream off(memory(input, kRate, 2), nullptr);
    off.click().setBeats(halfSecondBeats(1.0));
    const auto expected = readAll(plain, kRate * 2);
    EXPECT_EQ(readAll(off, kRate * 2), expected);
    off.setPosition(0);
    off.click().setEnabled(true);
    EXPECT_NE(readAll(off, kRate * 2), expected);
}

TEST(CountIn, LastsItsBarsAtTheSpeedAndTheMusicFollowsExactly)
{
    // bars x beats per bar x 60 / (BPM x speed) seconds of clicks, then the
    // music as it would have started without them.
    struct Case
    {
        int bars;
        int beatsPerBar;
        double bpm;
        double speed;
    };
    const auto input = sine(440, kRate, 2, 1.0);
    for (const Case c : {Case{1, 4, 120.0, 1.0}, Case{2, 3, 97.0, 0.75}, Case{1, 4, 150.0, 1.5}}) {
        SCOPED_TRACE(testing::Message() << c.bars << " bars of " << c.beatsPerBar << " at " << c.bpm << " BPM, "
                                        << c.speed * 100 << " %");
        TempoStream plain(memory(input, kRate, 2), nullptr);
        TempoStream counted(memory(input, kRate, 2), nullptr);
        for (TempoStream *s : {&plain, &counted})
            s->setAttribute(Attribute::Tempo, float((c.speed - 1.0) * 100.0));
        counted.countIn(c.bars * c.beatsPerBar, c.beatsPerBar, 60.0 / c.bpm);
        const auto music = readAll(plain, kRate * 4);
        const auto out = readAll(counted, kRate * 8);

        const double beatFrames = 60.0 / (c.bpm * c.speed) * kRate;
        const auto length = std::int64_t(std::llround(c.bars * c.beatsPerBar * 60.0 / (c.bpm * c.speed) * kRate));
        ASSERT_EQ(std::int64_t(out.size()), length * 2 + std::int64_t(music.size()));
        const std::vector<std::int16_t> head(out.begin(), out.begin() + length * 2);
        std::vector<double> expected;
        for (int k = 0; k < c.bars * c.beatsPerBar; ++k)
            expected.push_back(k * beatFrames);
        expectOnsets(onsets(head, 2), expected);
        EXPECT_TRUE(std::equal(music.begin(), music.end(), out.begin() + length * 2)) << "the music after the count-in";
    }
}

TEST(CountIn, BeforeEachLoopPassLeavesAGapOfItsLength)
{
    // Over silence, the click on the beats: each pass's clicks, then the
    // count-in's, then the next pass's, each where it belongs.
    const double seconds = 4.0;
    const std::int64_t start = std::llround(1.25 * kRate), end = std::llround(2.6 * kRate);
    TempoStream stream(memory(std::vector<std::int16_t>(std::size_t(seconds * kRate), 0), kRate, 1), nullptr);
    const auto beats = halfSecondBeats(seconds);
    stream.click().setBeats(beats);
    stream.click().setEnabled(true);
    struct CountedLoop
    {
        std::int64_t start;
    } loop{start * 2};
    stream.setSync(
        SyncType::Position, end * 2,
        [](SyncHandle, TempoStream &s, void *user) {
            s.countIn(4, 4, 0.5);
            s.setPosition(static_cast<CountedLoop *>(user)->start);
        },
        &loop);
    stream.setPosition(start * 2);
    const int passes = 3;
    const std::int64_t gap = 2 * kRate; // 4 beats at 120 BPM
    const auto out = readFrames(stream, (end - start + gap) * passes);
    std::vector<double> expected;
    for (int p = 0; p < passes; ++p) {
        const double passStart = double(p * (end - start + gap));
        for (const ClickBeat &b : beats)
            if (b.frame >= start && b.frame < end)
                expected.push_back(passStart + double(b.frame - start));
        for (int k = 0; k < 4; ++k)
            expected.push_back(passStart + double(end - start) + k * 0.5 * kRate);
    }
    expectOnsets(onsets(out, 1), expected);
}
