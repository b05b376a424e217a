// The trainer driving a real stream: the loop restarts through a mix-time sync, as
// in the player, and each pass records the tempo the stream actually carries.
#include "Signals.h"

#include "audio/TempoControl.h"
#include "trainer/Trainer.h"
#include "trainer/widgets/TrainerPanel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

namespace {

constexpr int kRate = 22050;
constexpr std::int64_t kLoopStart = 2205 * 2, kLoopEnd = 6615 * 2; // 0.1 s … 0.3 s, mono

struct Rig
{
    TempoStream stream{memory(sine(300, kRate, 1, 1.0), kRate, 1), nullptr};
    TempoControl tempo{[this] { return &stream; }};
    Trainer trainer{[this] { return &stream; }, tempo};
    std::vector<float> tempos;   // Tempo attribute during each pass
    std::vector<float> pitches;  // TempoPitch attribute during each pass

    Rig()
    {
        stream.setSync(SyncType::Position, kLoopEnd, &Rig::restart, this);
        stream.setPosition(kLoopStart);
    }

    static void restart(SyncHandle, TempoStream &s, void *user)
    {
        auto *rig = static_cast<Rig *>(user);
        rig->tempos.push_back(s.attribute(Attribute::Tempo));
        rig->pitches.push_back(s.attribute(Attribute::TempoPitch));
        s.setPosition(kLoopStart);
        rig->trainer.step(s);
    }

    // Plays until `passes` loop restarts have happened.
    void play(std::size_t passes)
    {
        for (int guard = 0; tempos.size() < passes && guard < 10000; ++guard)
            readFrames(stream, 1024);
    }

    void startSpeed(int start, int end, int step, int count, Trainer::AtEnd mode)
    {
        trainer.setSection(Trainer::Section::Speed);
        trainer.speedStart = start - 100;
        trainer.speedEnd = end - 100;
        trainer.speedStep = step;
        trainer.speedCount = count;
        trainer.speedAtEnd = mode;
        trainer.pressSpeed();
        trainer.releaseSpeed(true);
    }

    // The speeds heard per pass, in percent; the passes numbered in `missed`
    // (from 0) are marked missed while they play.
    std::vector<int> speeds(std::size_t n, std::initializer_list<std::size_t> missed = {})
    {
        for (std::size_t pass : missed) {
            play(pass);
            EXPECT_EQ(tempos.size(), pass) << "the mark lands in the pass it is meant for";
            trainer.markMissed();
        }
        play(n);
        std::vector<int> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(int(std::lround(100 + tempos[i])));
        return out;
    }
};

std::vector<int> repeat(std::initializer_list<int> values, int count)
{
    std::vector<int> out;
    for (int v : values)
        out.insert(out.end(), std::size_t(count), v);
    return out;
}

} // namespace

TEST(Trainer, ContinueClimbsByStepAfterCountPassesThenStays)
{
    Rig rig;
    rig.startSpeed(75, 100, 5, 4, Trainer::AtEnd::Continue);
    EXPECT_EQ(rig.trainer.status().current, QStringLiteral("Current speed: 75 %"));
    EXPECT_EQ(rig.trainer.status().counter, QStringLiteral("Step counter: 1 of 4"));
    EXPECT_EQ(rig.speeds(28), repeat({75, 80, 85, 90, 95, 100, 100}, 4));
}

TEST(Trainer, StepIsFittedToStartAndEndAndShown)
{
    Rig rig;
    EXPECT_FALSE(rig.trainer.watchingFittedSteps()) << "no trainer on";
    QSignalSpy fitted(&rig.trainer, &Trainer::stepFitted);
    rig.startSpeed(75, 100, 7, 1, Trainer::AtEnd::Continue);
    EXPECT_EQ(rig.speeds(7), (std::vector<int>{75, 80, 85, 90, 95, 100, 100}));
    // The render thread leaves the fitted step for the UI, which stores and shows
    // it; the UI looks only while a trainer is on.
    EXPECT_TRUE(rig.trainer.watchingFittedSteps());
    EXPECT_TRUE(fitted.wait(500));
    EXPECT_EQ(rig.trainer.speedStep.load(), 5);
    EXPECT_EQ(rig.trainer.speedStepCaption(), QStringLiteral("5%"));
    rig.trainer.pressSpeed();
    rig.trainer.releaseSpeed(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.trainer.watchingFittedSteps(); }, 1000));
    EXPECT_EQ(Trainer::fittedStep(0, 6, 4), 3);
    EXPECT_EQ(Trainer::fittedStep(75, 100, 5), 5);
    EXPECT_EQ(Trainer::fittedStep(75, 100, 0), 0);
}

TEST(Trainer, ModesAtTheEnd)
{
    struct Case { const char *what; int start, end, step, count; Trainer::AtEnd mode; std::vector<int> expected; };
    const Case cases[] = {
        {"reverse", 75, 100, 5, 1, Trainer::AtEnd::Reverse, {75, 80, 85, 90, 95, 100, 95, 90, 85, 80, 75, 80}},
        {"restart", 75, 95, 10, 1, Trainer::AtEnd::Restart, {75, 85, 95, 75, 85, 95, 75}},
        {"downwards", 100, 75, 5, 2, Trainer::AtEnd::Continue, repeat({100, 95, 90, 85, 80, 75, 75}, 2)},
        {"alter continue", 75, 100, 0, 2, Trainer::AtEnd::Continue, repeat({75, 100, 75, 100}, 2)},
        {"alter reverse", 75, 100, 0, 1, Trainer::AtEnd::Reverse, {75, 100, 75, 100, 75}},
        {"alter restart", 75, 100, 0, 1, Trainer::AtEnd::Restart, {75, 100, 75, 100, 75}},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.startSpeed(c.start, c.end, c.step, c.count, c.mode);
        EXPECT_EQ(rig.speeds(c.expected.size()), c.expected) << c.what;
    }
}

// The adaptive mode: a pass marked missed steps the speed back at the restart
// that ends it; N clean passes in a row step it on.
TEST(Trainer, AdaptiveSpeedStepsBackAfterAMissAndOnAfterCleanPasses)
{
    struct Case
    {
        const char *what;
        int start, end, step, clean, backOff;
        bool adaptive;
        std::initializer_list<std::size_t> missed;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"no miss", 75, 100, 5, 2, 0, true, {}, {75, 75, 80, 80, 85, 85, 90}},
        {"miss on the first pass", 75, 100, 5, 2, 0, true, {0}, {75, 75, 75, 80, 80, 85}},
        {"two misses in a row", 75, 100, 5, 2, 0, true, {5, 6}, {75, 75, 80, 80, 85, 85, 80, 75, 75, 80}},
        {"misses at the start speed", 75, 100, 5, 2, 0, true, {0, 1, 2}, {75, 75, 75, 75, 75, 80}},
        {"misses near the end", 75, 100, 5, 1, 0, true, {6, 8}, {75, 80, 85, 90, 95, 100, 100, 95, 100, 95, 100}},
        {"a chosen amount", 75, 100, 5, 1, 10, true, {3}, {75, 80, 85, 90, 80, 85}},
        {"a chosen amount stops at Start", 75, 100, 5, 1, 20, true, {2}, {75, 80, 85, 75, 80}},
        {"downwards steps back up", 100, 75, 5, 1, 0, true, {2}, {100, 95, 90, 95, 90}},
        {"alter goes back to Start", 75, 100, 0, 1, 0, true, {1}, {75, 100, 75, 100}},
        {"the fixed schedule ignores misses", 75, 100, 5, 2, 0, false, {0, 1}, {75, 75, 80, 80}},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.trainer.speedAdaptive = c.adaptive;
        rig.trainer.speedCleanPasses = c.clean;
        rig.trainer.speedBackOff = c.backOff;
        rig.startSpeed(c.start, c.end, c.step, 2, Trainer::AtEnd::Continue);
        EXPECT_EQ(rig.speeds(c.expected.size(), c.missed), c.expected) << c.what;
        // Every pass is reported once, with its speed and its mark.
        const std::vector<Trainer::Pass> passes = rig.trainer.takePasses();
        ASSERT_GE(passes.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(int(std::lround(100 + passes[i].tempo)), c.expected[i]) << c.what << " pass " << i;
            EXPECT_EQ(passes[i].missed, std::find(c.missed.begin(), c.missed.end(), i) != c.missed.end())
                << c.what << " pass " << i;
        }
    }
}

TEST(Trainer, AdaptiveCounterCountsCleanPassesAndResumeBeginsWithinStartAndEnd)
{
    Rig rig;
    rig.trainer.speedAdaptive = true;
    rig.trainer.speedCleanPasses = 3;
    rig.startSpeed(75, 100, 5, 4, Trainer::AtEnd::Continue);
    rig.play(1);
    EXPECT_EQ(rig.trainer.status().counter, QStringLiteral("Step counter: 2 of 3"));
    rig.trainer.markMissed();
    rig.play(2);
    EXPECT_EQ(rig.trainer.status().counter, QStringLiteral("Step counter: 1 of 3"));

    // Resuming begins where the resume rule says, held between Start and End;
    // not chosen, the trainer begins at Start.
    rig.trainer.setSpeedResume([](const Trainer &) { return std::optional<int>(-10); });
    rig.trainer.pressSpeed();
    rig.trainer.releaseSpeed(true);
    EXPECT_EQ(rig.trainer.speedCurrent(), -25);
    rig.trainer.setSpeedResumeOn(true);
    for (const auto &[resume, expected] : {std::pair{-10, -10}, {+30, 0}, {-40, -25}}) {
        rig.trainer.setSpeedResume([resume = resume](const Trainer &) { return std::optional<int>(resume); });
        rig.trainer.pressSpeed();
        rig.trainer.releaseSpeed(true);
        EXPECT_EQ(rig.trainer.speedCurrent(), expected);
        EXPECT_EQ(rig.stream.attribute(Attribute::Tempo), float(expected));
    }
}

TEST(Trainer, PitchTrainerAddsTheFineTune)
{
    Rig rig;
    rig.tempo.chooseFineTune(0.25);
    rig.trainer.setSection(Trainer::Section::Pitch);
    rig.trainer.pressPitch();
    rig.trainer.releasePitch(true);
    EXPECT_FALSE(rig.tempo.pitchProcessing()) << "the trainer switches manual pitch off";
    EXPECT_EQ(rig.trainer.status().current, QStringLiteral("Current pitch: -2"));
    rig.play(20);
    const std::vector<float> expected = {-1.75f, -1.75f, -1.75f, -1.75f, -0.75f, -0.75f, -0.75f, -0.75f,
                                         0.25f,  0.25f,  0.25f,  0.25f,  1.25f,  1.25f,  1.25f,  1.25f,
                                         2.25f,  2.25f,  2.25f,  2.25f};
    EXPECT_EQ(rig.pitches, expected);
}

TEST(Trainer, ResetCountChangeAndManualChange)
{
    Rig rig;
    rig.startSpeed(75, 100, 5, 4, Trainer::AtEnd::Continue);
    rig.play(6); // 4 at 75, then 2 at 80: the counter reads 3 of 4
    EXPECT_EQ(rig.trainer.status().counter, QStringLiteral("Step counter: 3 of 4"));
    rig.trainer.speedCount = 2; // the next restart moves on
    rig.play(8);
    EXPECT_EQ(int(std::lround(100 + rig.tempos[6])), 80);
    EXPECT_EQ(int(std::lround(100 + rig.tempos[7])), 85);

    readFrames(rig.stream, 2000);
    rig.trainer.reset(kLoopStart);
    EXPECT_EQ(rig.trainer.repetition(), 1);
    EXPECT_EQ(rig.stream.attribute(Attribute::Tempo), -25.0f);
    EXPECT_EQ(rig.stream.position(), kLoopStart) << "playback from the loop start";

    // A manual change stops the trainer and undoes its change.
    rig.tempo.stepSpeed(+1);
    EXPECT_FALSE(rig.trainer.speedOn());
    EXPECT_EQ(rig.stream.attribute(Attribute::Tempo), 0.0f);
    EXPECT_EQ(rig.trainer.status().current, QStringLiteral("Current speed:"));
    EXPECT_EQ(statusColour(rig.trainer.status()), QColor(128, 128, 128));
    const std::size_t before = rig.tempos.size();
    rig.play(before + 3);
    for (std::size_t i = before; i < rig.tempos.size(); ++i)
        EXPECT_EQ(rig.tempos[i], 0.0f) << "a stopped trainer no longer moves the tempo";
}

// Loop restarts on another thread while the UI swaps Start and End and resets:
// each restart reads the parameters as one group and a reset is never half
// undone by a restart, so every speed set lies on the Start … End grid. Also run
// under ThreadSanitizer in CI.
TEST(Trainer, RestartsOnAnotherThreadSeeWholeChanges)
{
    Rig rig;
    rig.startSpeed(75, 100, 5, 1, Trainer::AtEnd::Reverse);
    std::atomic<bool> done{false};
    bool onGrid = true;
    std::thread render([&] {
        for (int i = 0; i < 20000; ++i) {
            rig.trainer.step(rig.stream);
            const float tempo = rig.stream.attribute(Attribute::Tempo);
            onGrid = onGrid && tempo >= -25.0f && tempo <= 0.0f && std::fmod(tempo, 5.0f) == 0.0f;
        }
        done.store(true);
    });
    for (int i = 0; !done.load(); ++i) {
        {
            const Trainer::Edit swap(rig.trainer);
            const int start = rig.trainer.speedStart.exchange(rig.trainer.speedEnd.load());
            rig.trainer.speedEnd.store(start);
        }
        if (i % 16 == 0)
            rig.trainer.reset(kLoopStart);
    }
    render.join();
    EXPECT_TRUE(onGrid);
    const int current = rig.trainer.speedCurrent();
    EXPECT_TRUE(current >= -25 && current <= 0 && current % 5 == 0) << current;
}
