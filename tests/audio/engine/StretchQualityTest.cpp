// The stretch qualities: each one stretches and shifts correctly, they differ
// where a stretcher runs and nowhere else, Best is at least as clean as Fast,
// Voice keeps a transposed voice's formants, and a change while playing is
// neither a click nor a gap.
#include "Signals.h"
#include "SpectralMeasures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

namespace {

constexpr int kRate = 44100;
constexpr std::array kQualities{StretchQuality::Fast, StretchQuality::Best, StretchQuality::Voice};

const char *nameOf(StretchQuality q)
{
    switch (q) {
    case StretchQuality::Fast: return "Fast";
    case StretchQuality::Best: return "Best";
    case StretchQuality::Voice: return "Voice";
    }
    return "?";
}

std::vector<std::int16_t> render(const std::vector<std::int16_t> &input, int channels, StretchQuality quality,
                                 float tempo, float pitch, float rateFactor = 1)
{
    TempoStream stream(memory(input, kRate, channels), nullptr);
    stream.setStretchQuality(quality);
    stream.setAttribute(Attribute::Tempo, tempo);
    stream.setAttribute(Attribute::TempoPitch, pitch);
    stream.setAttribute(Attribute::Freq, float(kRate) * rateFactor);
    return readAll(stream, std::int64_t(input.size()) / channels * 4);
}

struct Case
{
    const char *name;
    float tempo, pitch, rateFactor;
    bool stretched;        // a stretcher runs: the qualities sound different
    double durationFactor; // output length / input length
    double pitchFactor;    // output frequency / input frequency
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class EveryQuality : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(EveryQuality, FollowsTheSettingsAndDiffersOnlyWhereItStretches)
{
    const Case c = GetParam();
    const double seconds = 4;
    const auto input = sine(440, kRate, 1, seconds);
    std::array<std::vector<std::int16_t>, kQualities.size()> out;
    for (std::size_t q = 0; q < kQualities.size(); ++q) {
        SCOPED_TRACE(nameOf(kQualities[q]));
        out[q] = render(input, 1, kQualities[q], c.tempo, c.pitch, c.rateFactor);
        EXPECT_NEAR(double(out[q].size()) / kRate, seconds * c.durationFactor, 0.005);
        const auto frames = std::int64_t(out[q].size());
        const double f = frequency(out[q], 1, kRate, frames / 4, frames * 3 / 4);
        EXPECT_NEAR(cents(f, 440.0 * c.pitchFactor), 0.0, 1.0) << f << " Hz";
    }
    if (!c.stretched) {
        EXPECT_EQ(out[1], out[0]);
        EXPECT_EQ(out[2], out[0]);
        if (c.tempo == 0 && c.pitch == 0 && c.rateFactor == 1) {
            EXPECT_EQ(out[0], input) << "untouched audio stays bit for bit the file's";
        }
        return;
    }
    EXPECT_NE(out[1], out[0]) << "Best is another stretcher than Fast";
    EXPECT_NE(out[2], out[0]) << "Voice is another stretcher than Fast";
    if (c.pitch != 0) {
        EXPECT_NE(out[2], out[1]) << "Voice moves the pitch in the stretcher";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, EveryQuality, testing::Values(
    Case{"100 %", 0, 0, 1, false, 1.0, 1.0},
    Case{"rate 1.5, resampling only", 0, 0, 1.5f, false, 1.0 / 1.5, 1.5},
    Case{"tempo 50 %", -50, 0, 1, true, 2.0, 1.0},
    Case{"pitch +4", 0, 4, 1, true, 1.0, 1.2599210499},
    Case{"tempo 75 % and pitch -3.5", -25, -3.5f, 1, true, 1.0 / 0.75, 0.8169732829}),
    [](const testing::TestParamInfo<Case> &param) { return "case" + std::to_string(param.index); });

TEST(StretchQuality, BestIsAtLeastAsPureAsFastOnTwoTonesAtHalfSpeed)
{
    // A semitone apart: a short analysis window cannot tell the two tones apart
    // and smears them into each other, the full multi-resolution one can.
    const double a = 440, b = 466.16;
    const auto input = twoTone(a, b, kRate, 1, 4);
    const auto measure = [&](const std::vector<std::int16_t> &s) {
        const auto frames = std::int64_t(s.size());
        return tonePurity(s, 1, kRate, {a, b}, frames / 4, frames * 3 / 4, 10);
    };
    ASSERT_GT(measure(input), 0.99) << "the measure itself: the two tones alone are pure";
    double purity[kQualities.size()];
    for (std::size_t q = 0; q < kQualities.size(); ++q)
        purity[q] = measure(render(input, 1, kQualities[q], -50, 0));
    RecordProperty("purity_fast", std::to_string(purity[0]));
    RecordProperty("purity_best", std::to_string(purity[1]));
    RecordProperty("purity_voice", std::to_string(purity[2]));
    EXPECT_GE(purity[1], purity[0]) << "Fast " << purity[0] << ", Best " << purity[1];
    EXPECT_GE(purity[2], purity[0]) << "Fast " << purity[0] << ", Voice " << purity[2];
}

TEST(StretchQuality, VoiceKeepsTheFormantsOfATransposedVowel)
{
    const auto input = vowel(196, kRate, 1, 4);
    const auto frames = std::int64_t(input.size());
    const double before = spectralCentroid(input, 1, kRate, frames / 4, frames * 3 / 4);
    double after[kQualities.size()];
    for (std::size_t q = 0; q < kQualities.size(); ++q) {
        const auto out = render(input, 1, kQualities[q], 0, 4);
        after[q] = spectralCentroid(out, 1, kRate, frames / 4, frames * 3 / 4);
    }
    RecordProperty("centroid_input", std::to_string(before));
    RecordProperty("centroid_fast", std::to_string(after[0]));
    RecordProperty("centroid_best", std::to_string(after[1]));
    RecordProperty("centroid_voice", std::to_string(after[2]));
    const double fastMoved = std::abs(after[0] - before);
    const double voiceMoved = std::abs(after[2] - before);
    // Shifted with the pitch, the formants take the centroid up by a good part of
    // the 26 % of four semitones; kept, it stays near where it was.
    EXPECT_GT(fastMoved, 0.10 * before) << "Fast moves the envelope: " << before << " -> " << after[0] << " Hz";
    EXPECT_LT(voiceMoved, 0.5 * fastMoved) << "Voice: " << before << " -> " << after[2] << " Hz";
}

TEST(StretchQuality, ChangingItWhilePlayingNeitherClicksNorLeavesAGap)
{
    const auto input = sine(220, kRate, 2, 6);
    const int sineStep = largestStep(input, 2, 0, kRate);
    TempoStream stream(memory(input, kRate, 2), nullptr);
    stream.setAttribute(Attribute::Tempo, -50);
    stream.setAttribute(Attribute::TempoPitch, 2);
    const double shifted = 220 * std::pow(2.0, 2.0 / 12);
    std::vector<std::int16_t> out;
    const StretchQuality order[] = {StretchQuality::Fast, StretchQuality::Best, StretchQuality::Voice,
                                    StretchQuality::Fast, StretchQuality::Voice, StretchQuality::Best};
    for (const StretchQuality q : order) {
        stream.setStretchQuality(q);
        const auto part = readFrames(stream, kRate / 2);
        ASSERT_EQ(std::int64_t(part.size()), kRate / 2 * 2) << "a whole block after switching to " << nameOf(q);
        const double f = frequency(part, 2, kRate, kRate / 10, kRate / 2);
        EXPECT_NEAR(cents(f, shifted), 0.0, 3.0) << nameOf(q) << ": " << f << " Hz";
        out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_LE(largestStep(out, 2, 0, std::int64_t(out.size()) / 2), int(sineStep * 1.3));
    // The switches keep the place: 3 s of output at 50 % stand for 1.5 s of the source.
    EXPECT_NEAR(double(stream.position()) / 4 / kRate, 1.5, 0.02);
}
