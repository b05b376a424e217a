/*
 * Checks speed, pitch, fine tune and the RPM knob by changing a TempoControl and reading the
 * attributes and effect parameters it leaves on a real TempoStream, along with its captions. Speed
 * changes the playback rate and a pitch effect undoes the resulting shift; pitch and fine tune
 * share a second effect. The mute test depends on a running Qt timer, so it waits with the event
 * loop turning. RepeatStepper is tested apart, on timestamps passed in by hand, with no real
 * clock.
 */
#include "Signals.h"

#include "audio/TempoControl.h"
#include "ui/RepeatStepper.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace loopdeck::audio::test;
using namespace Qt::StringLiterals;

namespace {

struct Rig
{
    TempoStream stream{memory(sine(440, 48000, 2, 1.0), 48000, 2), nullptr};
    TempoControl tempo{[this] { return &stream; }};
    // The rates expected in these tests are multiples of this base rate, so it is set before any
    // knob is touched.
    Rig() { tempo.setBaseSampleRate(48000); }
};

} // namespace

TEST(TempoControl, FormatShiftCaptions)
{
    // Whole values show no decimals, others show two. A value that rounds to zero, such as 0.0004,
    // gets a space in place of the sign.
    const std::pair<double, const char16_t *> rows[] = {
        {3, u"+3"}, {-2, u"-2"}, {0, u"0"}, {0.05, u"+0.05"}, {-0.5, u"-0.50"}, {0.0004, u" 0.00"}, {12, u"+12"},
    };
    for (const auto &[value, text] : rows)
        EXPECT_EQ(TempoControl::formatShift(value), QString::fromUtf16(text)) << value;
    // The factor is 1 / (1 + change / 100), so it divides the rate: -25 gives 1.333, and 48000
    // becomes 36000.
    EXPECT_DOUBLE_EQ(TempoControl::speedFactorOf(0), 1.0);
    EXPECT_DOUBLE_EQ(TempoControl::speedFactorOf(100), 0.5);
    EXPECT_DOUBLE_EQ(TempoControl::speedFactorOf(-50), 2.0);
}

TEST(TempoControl, StepsStopAtTheirLimits)
{
    Rig rig;
    for (int i = 0; i < 120; ++i)
        rig.tempo.stepSpeed(+1);
    EXPECT_EQ(rig.tempo.speedCaption(), u"200%"_s);
    for (int i = 0; i < 200; ++i)
        rig.tempo.stepSpeed(-1);
    EXPECT_EQ(rig.tempo.speedCaption(), u"50%"_s);
    for (int i = 0; i < 15; ++i)
        rig.tempo.stepPitch(+1);
    EXPECT_EQ(rig.tempo.pitchCaption(), u"+12"_s);
    for (int i = 0; i < 120; ++i)
        rig.tempo.stepFineTune(+1);
    EXPECT_EQ(rig.tempo.fineTuneCaption(), u"+0.99"_s);
    // Exactly 99 steps of 0.01 from +0.99, which also shows that the presses beyond the limit were
    // dropped, not stored up. Since 0.01 has no exact binary form, plain repeated subtraction
    // could leave a small remainder.
    for (int i = 0; i < 99; ++i)
        rig.tempo.stepFineTune(-1);
    EXPECT_EQ(rig.tempo.fineTuneCaption(), u"0.00"_s) << "stepped back to zero exactly";
    for (int i = 0; i < 120; ++i)
        rig.tempo.stepFineTune(-1);
    EXPECT_EQ(rig.tempo.fineTuneCaption(), u"-0.99"_s);
}

TEST(TempoControl, SpeedIsARateChangeUndoneInPitch)
{
    Rig rig;
    rig.tempo.setOfflineRender(false);
    rig.tempo.chooseSpeed(100); // 200 %
    EXPECT_TRUE(rig.tempo.speedProcessing());
    EXPECT_EQ(rig.stream.attribute(Attribute::Freq), 96000.0f) << "exactly twice the file's own rate";
    ASSERT_NE(rig.tempo.speedShiftFx(), 0u);
    // Doubling the rate raises the pitch an octave; the factor 0.5 brings it back down.
    EXPECT_EQ(std::get<PitchShiftParams>(*rig.stream.effectParams(rig.tempo.speedShiftFx())).pitchShift, 0.5f);

    // "Original Speed": processing on, 100 %, the compensating effect gone.
    const EffectHandle old = rig.tempo.speedShiftFx();
    rig.tempo.chooseSpeed(0);
    EXPECT_TRUE(rig.tempo.speedProcessing());
    EXPECT_EQ(rig.tempo.speedShiftFx(), 0u);
    EXPECT_FALSE(rig.stream.effectParams(old));
    EXPECT_EQ(rig.stream.attribute(Attribute::Freq), 48000.0f);

    // Toggle off: normal speed, the caption keeps the choice; on again restores it.
    rig.tempo.chooseSpeed(-25);
    rig.tempo.toggleSpeed();
    EXPECT_FALSE(rig.tempo.speedProcessing());
    EXPECT_EQ(rig.tempo.speedCaption(), u"75%"_s);
    EXPECT_EQ(rig.stream.attribute(Attribute::Freq), 48000.0f);
    rig.tempo.toggleSpeed();
    EXPECT_EQ(rig.stream.attribute(Attribute::Freq), 36000.0f);
}

TEST(TempoControl, OnlyMenuAndToggleMuteFor400Ms)
{
    Rig rig;
    rig.tempo.stepSpeed(+1);
    EXPECT_EQ(rig.stream.attribute(Attribute::Volume), 1.0f) << "steps never mute";
    rig.tempo.chooseSpeed(10);
    EXPECT_EQ(rig.stream.attribute(Attribute::Volume), 0.0f);
    // Lets the event loop run for half of the 400 ms, so the mute is still on when the toggle
    // comes.
    QTest::qWait(200);
    rig.tempo.toggleSpeed(); // a second muted change does not restart the timer
    EXPECT_EQ(rig.stream.attribute(Attribute::Volume), 0.0f);
    QTRY_COMPARE_WITH_TIMEOUT(rig.stream.attribute(Attribute::Volume), 1.0f, 1000);

    // A render has no listener and no timer to end a mute: it is never muted.
    rig.tempo.setOfflineRender(true);
    rig.tempo.chooseSpeed(-10);
    EXPECT_EQ(rig.stream.attribute(Attribute::Volume), 1.0f);
    // In a render the speed goes to TempoFreq: -10 gives 48000 * 0.9 = 43200.
    EXPECT_EQ(rig.stream.attribute(Attribute::TempoFreq), float(48000 / TempoControl::speedFactorOf(-10)));
}

TEST(TempoControl, PitchAndFineTuneShareOneEffect)
{
    Rig rig;
    rig.tempo.choosePitch(-3);
    rig.tempo.chooseFineTune(-0.3);
    ASSERT_NE(rig.tempo.pitchShiftFx(), 0u);
    const auto p = std::get<PitchShiftParams>(*rig.stream.effectParams(rig.tempo.pitchShiftFx()));
    // The sum of both knobs, -3 and -0.3, in a single effect.
    EXPECT_FLOAT_EQ(p.semitones, -3.3f);
    rig.tempo.togglePitch();
    EXPECT_EQ(rig.tempo.pitchShiftFx(), 0u) << "pitch off removes the effect";
    EXPECT_EQ(rig.tempo.pitchCaption(), u"-3"_s);
}

TEST(TempoControl, RpmKnob)
{
    Rig rig;
    // Positions from -5 to 5 are a dead zone at normal speed. Above it the factor is 1 + position
    // / 100; below it is the reciprocal, so -50 gives 1 / 1.5 = 0.67 and -100 gives 0.50.
    const std::pair<int, const char16_t *> rows[] = {
        {-100, u"0.50x"}, {-50, u"0.67x"}, {-6, u"0.94x"}, {-5, u"1.00x"}, {5, u"1.00x"},
        {6, u"1.06x"}, {50, u"1.50x"}, {100, u"2.00x"}};
    rig.tempo.setRpmActive(true);
    for (const auto &[position, caption] : rows) {
        rig.tempo.setRpmPosition(position);
        EXPECT_EQ(rig.tempo.rpmCaption(), QString::fromUtf16(caption)) << position;
    }
    rig.tempo.setRpmPosition(50);
    EXPECT_EQ(rig.stream.attribute(Attribute::TempoFreq), 72000.0f);
    rig.tempo.setRpmActive(false);
    EXPECT_EQ(rig.stream.attribute(Attribute::TempoFreq), 48000.0f) << "the toggle up keeps the own rate";
    EXPECT_EQ(rig.tempo.rpmCaption(), u"1.50x"_s) << "the label still follows the knob";
}

TEST(RepeatStepper, OneStepThenAPauseThenEvery60Ms)
{
    RepeatStepper stepper;
    std::vector<qint64> steps;
    stepper.press(1000, [&] { steps.push_back(stepper.now()); });
    // Repeats arrive at 1060, 1120 and so on up to 1480. Those up to 1240 are ignored; 1300 is
    // exactly 300 ms after the press and already counts.
    for (qint64 t = 1060; t <= 1500; t += 60)
        stepper.repeat(t, [&] { steps.push_back(stepper.now()); });
    // The press acts at once; repeats act only from 300 ms after it.
    EXPECT_EQ(steps, (std::vector<qint64>{1000, 1300, 1360, 1420, 1480}));
}
