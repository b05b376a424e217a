#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

namespace {

double rms(const std::vector<std::int16_t> &s, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(std::max<std::size_t>(1, to - from)));
}

double gainOf(EffectType type, const EffectParams &params, double hz)
{
    const int rate = 44100;
    const auto input = sine(hz, rate, 1, 1.0, 0.25);
    TempoStream stream(memory(input, rate, 1), nullptr);
    const EffectHandle fx = stream.setEffect(type, 0);
    stream.setEffectParams(fx, params);
    const auto out = readAll(stream, rate);
    return rms(out, rate / 2, out.size()) / rms(input, rate / 2, input.size());
}

} // namespace

TEST(Effects, EqualizerBandBoostsItsCentreOnly)
{
    const ParamEqParams band{1000.0f, 12.0f, 12.0f};
    EXPECT_NEAR(20 * std::log10(gainOf(EffectType::ParamEq, band, 1000)), 12.0, 0.3);
    EXPECT_NEAR(20 * std::log10(gainOf(EffectType::ParamEq, band, 8000)), 0.0, 1.0);
}

TEST(Effects, FiltersPassAndStopWhereTheyShould)
{
    BiquadParams lp;
    lp.filter = BiquadKind::LowPass;
    lp.center = 1000;
    lp.q = 0.707f;
    EXPECT_GT(gainOf(EffectType::Biquad, lp, 100), 0.95);
    EXPECT_LT(gainOf(EffectType::Biquad, lp, 8000), 0.05);
    BiquadParams hp = lp;
    hp.filter = BiquadKind::HighPass;
    EXPECT_LT(gainOf(EffectType::Biquad, hp, 100), 0.05);
    EXPECT_GT(gainOf(EffectType::Biquad, hp, 8000), 0.95);
    BiquadParams notch = lp;
    notch.filter = BiquadKind::Notch;
    notch.q = 2;
    EXPECT_LT(gainOf(EffectType::Biquad, notch, 1000), 0.05);
}

TEST(Effects, ReverbTailFollowsItsTime)
{
    const int rate = 44100;
    auto tailEnergy = [&](float timeMs) {
        std::vector<std::int16_t> input(std::size_t(rate) * 3, 0);
        for (int i = 0; i < rate / 10; ++i)
            input[std::size_t(i)] = std::int16_t(10000 * std::sin(i * 0.3));
        TempoStream stream(memory(input, rate, 1), nullptr);
        const EffectHandle fx = stream.setEffect(EffectType::Reverb, 0);
        stream.setEffectParams(fx, ReverbParams{0, 0, timeMs, 0.5f});
        const auto out = readAll(stream, rate * 3);
        return rms(out, std::size_t(rate), std::size_t(rate) * 3 / 2);
    };
    EXPECT_EQ(tailEnergy(1.0f) < 1.0, true) << "a 1 ms reverb leaves nothing after a second";
    EXPECT_GT(tailEnergy(3000), 10 * tailEnergy(300));
}

// The UI side edits the chain while another thread reads (an export, say): each
// list the reading side replaced is deleted once, whichever side collects it,
// and the chain left at the end is the one that plays.
TEST(Effects, ChainEditedWhileReadingEndsAsLeft)
{
    const int rate = 44100;
    TempoStream stream(memory(sine(440, rate, 1, 2.0, 0.5), rate, 1), nullptr);
    const DspCallback halve = [](DspHandle, std::int16_t *s, int n, int, void *) {
        for (int i = 0; i < n; ++i)
            s[i] = std::int16_t(s[i] / 2);
    };
    std::atomic<bool> reading{false}, edited{false};
    std::thread editor([&] {
        while (!reading.load())
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) {
            const DspHandle dsp = stream.setDsp(halve, nullptr, i % 3);
            const EffectHandle fx = stream.setEffect(EffectType::Volume, 1);
            stream.removeDsp(dsp);
            stream.removeEffect(fx);
        }
        edited.store(true);
    });
    std::int16_t block[256];
    reading.store(true);
    while (!edited.load())
        if (stream.read(block, sizeof block) == 0)
            stream.setPosition(0);
    editor.join();

    ASSERT_NE(stream.setDsp(halve, nullptr, 0), 0u);
    stream.setPosition(0);
    const auto out = readFrames(stream, 8192);
    const auto peak = *std::max_element(out.begin() + 4096, out.end());
    EXPECT_NEAR(peak, 8192, 16) << "only the halving callback is left";
}
