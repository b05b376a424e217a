// Tempo, pitch and rate on a steady tone: the duration and the frequency that come
// out must be the ones asked for.
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

namespace {

struct Setting
{
    const char *name;
    float tempoPercent = 0;
    float tempoPitch = 0;
    float rateFactor = 1;    // FREQ and TEMPO_FREQ as a factor of the source rate
    float shiftFactor = 1;   // a pitch-shift effect
    double durationFactor;   // expected output length / input length
    double pitchFactor;      // expected output frequency / input frequency
};

void PrintTo(const Setting &s, std::ostream *os) { *os << s.name; }

class SpeedPitch : public testing::TestWithParam<Setting> {};

} // namespace

TEST_P(SpeedPitch, DurationAndFrequencyFollowTheSettings)
{
    const Setting s = GetParam();
    const int rate = 44100;
    const double seconds = 10.0;
    TempoStream stream(memory(sine(440, rate, 1, seconds), rate, 1), nullptr);
    stream.setAttribute(Attribute::Tempo, s.tempoPercent);
    stream.setAttribute(Attribute::TempoPitch, s.tempoPitch);
    stream.setAttribute(Attribute::Freq, float(rate) * s.rateFactor);
    if (s.shiftFactor != 1.0f) {
        const EffectHandle fx = stream.setEffect(EffectType::PitchShift, 1);
        PitchShiftParams p;
        p.pitchShift = s.shiftFactor;
        stream.setEffectParams(fx, p);
    }
    const auto out = readAll(stream, std::int64_t(seconds * rate * 3));
    const double outSeconds = double(out.size()) / rate;
    EXPECT_NEAR(outSeconds, seconds * s.durationFactor, 0.005);

    const auto frames = std::int64_t(out.size());
    const double f = frequency(out, 1, rate, frames / 4, frames * 3 / 4);
    EXPECT_NEAR(cents(f, 440.0 * s.pitchFactor), 0.0, 1.0) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Settings, SpeedPitch, testing::Values(
    Setting{"tempo 50%", -50, 0, 1, 1, 2.0, 1.0},
    Setting{"tempo 75%", -25, 0, 1, 1, 1.0 / 0.75, 1.0},
    Setting{"tempo 150%", 50, 0, 1, 1, 1.0 / 1.5, 1.0},
    Setting{"tempo 200%", 100, 0, 1, 1, 0.5, 1.0},
    Setting{"pitch +12", 0, 12, 1, 1, 1.0, 2.0},
    Setting{"pitch -12", 0, -12, 1, 1, 1.0, 0.5},
    Setting{"pitch +3.5", 0, 3.5f, 1, 1, 1.0, 1.2240535433},
    // The player's speed control: a rate change undone in pitch by a shift effect.
    Setting{"rate 0.75 + shift 1/0.75", 0, 0, 0.75f, 1.0f / 0.75f, 1.0 / 0.75, 1.0},
    Setting{"rate 1.5 (resampling)", 0, 0, 1.5f, 1, 1.0 / 1.5, 1.5}),
    [](const testing::TestParamInfo<Setting> &param) { return "case" + std::to_string(param.index); });

TEST(SpeedPitch, ChangingPitchWhilePlayingDoesNotClick)
{
    const int rate = 44100;
    const auto input = sine(220, rate, 2, 4.0);
    TempoStream stream(memory(input, rate, 2), nullptr);
    const int sineStep = largestStep(input, 2, 0, rate);
    std::vector<std::int16_t> out;
    // Neutral (bypassed) -> +2 -> +2.5 -> neutral -> tempo 80%: every switch and change.
    const float pitches[] = {0, 2, 2.5f, 0, 0};
    const float tempos[] = {0, 0, 0, 0, -20};
    for (int k = 0; k < 5; ++k) {
        stream.setAttribute(Attribute::TempoPitch, pitches[k]);
        stream.setAttribute(Attribute::Tempo, tempos[k]);
        const auto part = readFrames(stream, rate / 2);
        out.insert(out.end(), part.begin(), part.end());
    }
    // A raised pitch has larger steps: allow for +2.5 semitones, nothing like a click.
    EXPECT_LE(largestStep(out, 2, 0, std::int64_t(out.size()) / 2), int(sineStep * 1.5));
}
