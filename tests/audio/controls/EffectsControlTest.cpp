/*
 * Checks the effect controls by sound and by readback: a tone or burst goes through a decode-mode
 * TempoStream that EffectsControl has put its effects on, and the output's RMS level is compared
 * with the input's. A Rig owns the stream, the control and a copy of the input, and the control
 * asks for the stream through a callback, so a test can swap the stream and call reapply() to get
 * the chain rebuilt. Tests of labels, gains and the lock use a callback that returns null, since
 * they need only the knob values. Elsewhere the parameters are read back from the stream by effect
 * handle.
 */
#include "Signals.h"

#include "audio/EffectsControl.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace loopdeck::audio::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;

// RMS of one channel of interleaved samples, from the given frame to the end. A start past the end
// gives 0, because the divisor is at least 1.
double rms(const std::vector<std::int16_t> &s, int channels, int channel, std::size_t fromFrame)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = fromFrame * channels + channel; i < s.size(); i += std::size_t(channels), ++n)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(std::max<std::size_t>(1, n)));
}

// A decode-mode stream of a known signal with the effects put on it.
struct Rig
{
    std::unique_ptr<TempoStream> stream;
    // Looks the stream up through the Rig at each call, so it sees a replaced stream; because the
    // callback holds this, a Rig must stay where it was built. Declared after the stream, so the
    // control is destroyed while the stream still exists.
    EffectsControl fx{[this] { return stream.get(); }};
    std::vector<std::int16_t> input;
    int channels;

    explicit Rig(std::vector<std::int16_t> samples, int ch = 1)
        : input(samples)
        , channels(ch)
    {
        // The samples can be moved away here because the initializer list has already copied them
        // into input, which the level comparisons need later.
        stream = std::make_unique<TempoStream>(memory(std::move(samples), kRate, ch), nullptr);
        fx.setLeft(100); // unity gain: what is measured is the effect under test
        fx.reapply();
    }
    std::vector<std::int16_t> run() { return readAll(*stream, std::int64_t(input.size()) / channels); }
    // Output level over input level after the first half second (filters settled), in dB.
    double gainDb(int channel = 0)
    {
        const auto out = run();
        // Both levels are taken over the same frames, so the tone's own level cancels out. Output
        // at half the input's level would be about -6 dB.
        return 20 * std::log10(rms(out, channels, channel, kRate / 2) / rms(input, channels, channel, kRate / 2));
    }
};

double bandGainDb(int band, int position, double hz)
{
    Rig rig(sine(hz, kRate, 1, 1.0, 0.2));
    // Set while the equalizer is still off, so the stored position has to be picked up when it is
    // switched on.
    rig.fx.setBand(band, position);
    rig.fx.toggleEq();
    return rig.gainDb();
}

} // namespace

TEST(EffectsControl, EqualizerBandsGiveAThirdOfADecibelPerStep)
{
    // Band 5 is 1 kHz: +30 is +10 dB at its centre, two octaves away almost nothing.
    EXPECT_NEAR(bandGainDb(4, 30, 1000), 10.0, 0.5);
    EXPECT_NEAR(bandGainDb(4, -30, 1000), -10.0, 0.5);
    EXPECT_NEAR(bandGainDb(4, 30, 4000), 0.0, 1.0);
    EXPECT_NEAR(bandGainDb(4, 30, 250), 0.0, 1.0);
    // A band moved while the equalizer is on is heard at once; while off, not at all.
    Rig rig(sine(1000, kRate, 1, 1.0, 0.2));
    // With the equalizer on, 15 steps would be +5 dB; it is left off here, so the level must not
    // move.
    rig.fx.setBand(4, 15);
    EXPECT_NEAR(rig.gainDb(), 0.0, 0.05) << "equalizer off";
}

TEST(EffectsControl, EqualizerKnobChangesReachTheRunningBands)
{
    Rig rig(sine(1000, kRate, 1, 1.0, 0.2));
    // The reverse order of bandGainDb: the equalizer is already running, so the new position must
    // reach the live effect.
    rig.fx.toggleEq();
    rig.fx.setBand(4, -30);
    EXPECT_NEAR(rig.gainDb(), -10.0, 0.5);
}

TEST(EffectsControl, FilterKindsPassAndStopWhereTheyShould)
{
    using Kind = EffectsControl::FilterKind;
    const auto gain = [](Kind kind, double hz) {
        Rig rig(sine(hz, kRate, 1, 1.0, 0.2));
        rig.fx.setFilterFreq(100); // 1 kHz
        rig.fx.chooseFilterKind(kind);
        rig.fx.toggleFilter();
        return rig.gainDb();
    };
    // 4000 Hz and 250 Hz are each two octaves from the 1 kHz corner, where a second-order slope of
    // 12 dB per octave gives roughly -24 dB.
    EXPECT_LT(gain(Kind::LowPass, 4000), -20.0);
    EXPECT_NEAR(gain(Kind::LowPass, 100), 0.0, 0.5);
    EXPECT_LT(gain(Kind::HighPass, 250), -20.0);
    EXPECT_LT(gain(Kind::BandStop, 1000), -30.0) << "the notch at its centre";
    EXPECT_NEAR(gain(Kind::BandStop, 8000), 0.0, 1.0);
    EXPECT_NEAR(gain(Kind::BandPass, 1000), 0.0, 0.5);
    EXPECT_LT(gain(Kind::BandPass, 8000), -10.0);
}

TEST(EffectsControl, LabelsOfTheReverbAndFilterKnobs)
{
    EffectsControl fx([] { return nullptr; });
    EXPECT_EQ(fx.reverbTimeLabel(), u"1000ms"_s);
    fx.setReverbTime(61000);
    EXPECT_EQ(fx.reverbTimeLabel(), u"62ms"_s);
    EXPECT_EQ(fx.reverbDampLabel(), u"0"_s);
    // The damping knob runs backwards: -1 is the strongest damping and reads 100, while -999 is
    // the ratio 0.999 and reads 0.
    fx.setReverbDamp(-1);
    EXPECT_EQ(fx.reverbDampLabel(), u"100"_s);
    EXPECT_EQ(fx.reverbMixLabel(), u"100"_s);
    fx.setReverbMix(-100);
    EXPECT_EQ(fx.reverbMixLabel(), u"0"_s);
    // One position is 10 Hz. The caption changes unit at position 100: 99 reads 990 Hz, 100 reads
    // 1 KHz, and 125 keeps its decimals as 1.25 KHz.
    const std::pair<int, const char16_t *> freqs[] = {
        {8, u"80 Hz"}, {99, u"990 Hz"}, {100, u"1 KHz"}, {125, u"1.25 KHz"}, {2000, u"20 KHz"}};
    for (const auto &[position, text] : freqs) {
        fx.setFilterFreq(position);
        EXPECT_EQ(fx.filterFreqLabel(), QString::fromUtf16(text));
    }
    const std::pair<int, const char16_t *> widths[] = {{10, u"1"}, {25, u"2.5"}, {100, u"10"}};
    for (const auto &[position, text] : widths) {
        fx.setFilterWidth(position);
        EXPECT_EQ(fx.filterWidthLabel(), QString::fromUtf16(text));
    }
}

TEST(EffectsControl, ReverbMixAtTheBottomIsSilentAndTheKnobsWaitWhileOff)
{
    EffectsControl fx([] { return nullptr; });
    // Each step is a tenth down to -90, which gives -9.0; one step further jumps to -96 instead of
    // -9.1.
    fx.setReverbMix(-90);
    EXPECT_FLOAT_EQ(fx.reverbParams().reverbMix, -9.0f);
    fx.setReverbMix(-91);
    EXPECT_FLOAT_EQ(fx.reverbParams().reverbMix, -96.0f);

    // -91 on a running reverb: the output is the input, sample for sample.
    std::vector<std::int16_t> burst(std::size_t(kRate), 0);
    // A tenth of a second of tone, then silence up to one second, so whatever is heard later can
    // only be reverb.
    for (int i = 0; i < kRate / 10; ++i)
        burst[std::size_t(i)] = std::int16_t(8000 * std::sin(i * 0.2));
    Rig rig(burst);
    rig.fx.setReverbMix(-91);
    rig.fx.toggleReverb();
    EXPECT_EQ(rig.run(), burst);

    // Knobs turned while the reverb is off are what it starts with.
    Rig wet(burst);
    wet.fx.setReverbTime(2000000);
    wet.fx.toggleReverb();
    const auto params = std::get<ReverbParams>(*wet.stream->effectParams(wet.fx.reverbFx()));
    EXPECT_FLOAT_EQ(params.reverbTime, 2000.0f);
    EXPECT_FLOAT_EQ(params.highFreqRtRatio, 0.999f);
    const auto out = wet.run();
    // The window starts 0.5 s in, 0.4 s after the burst ended, where the input itself is silent.
    EXPECT_GT(rms(out, 1, 0, std::size_t(kRate) / 2), 30.0) << "a 2 s tail is still heard after half a second";
}

TEST(EffectsControl, VolumeLevelsPregainAndSilence)
{
    struct Row
    {
        int left, right, pregain;
        double wantLeft, wantRight;
    };
    // The gain is knob / 100 * (1 + pregain / 100): 100 with pregain 200 gives 3.0, and 100 with
    // pregain 50 gives 1.5. A knob at 0 stays silent whatever the pregain.
    const Row rows[] = {
        {50, 50, 0, 0.5, 0.5},
        {100, 100, 200, 3.0, 3.0},
        {0, 100, 200, 0.0, 3.0},
        {100, 0, 50, 1.5, 0.0},
    };
    for (const Row &r : rows) {
        Rig rig(sine(440, kRate, 2, 1.0, 0.08), 2);
        // The knobs start locked together, so without this setRight() would move the left knob
        // too.
        rig.fx.setLocked(false);
        rig.fx.setLeft(r.left);
        rig.fx.setRight(r.right);
        rig.fx.setPregain(r.pregain);
        const auto out = rig.run();
        const double inL = rms(rig.input, 2, 0, 4096), inR = rms(rig.input, 2, 1, 4096);
        EXPECT_NEAR(rms(out, 2, 0, 4096) / inL, r.wantLeft, 0.01) << r.left << " " << r.pregain;
        EXPECT_NEAR(rms(out, 2, 1, 4096) / inR, r.wantRight, 0.01) << r.right << " " << r.pregain;
    }
}

TEST(EffectsControl, OfflineRenderKeepsOnlyTheBalance)
{
    EffectsControl fx([] { return nullptr; });
    fx.setOfflineRender(true);
    fx.setLocked(false);
    // The louder side becomes 1 and the other keeps its proportion: 30/60 gives 0.5 and 1, 80/20
    // gives 1 and 0.25. The pregain of 150 must have no influence.
    const std::tuple<int, int, float, float> rows[] = {
        {30, 60, 0.5f, 1.0f}, {60, 60, 1.0f, 1.0f}, {80, 20, 1.0f, 0.25f}, {0, 40, 0.0f, 1.0f}};
    for (const auto &[l, r, wantL, wantR] : rows) {
        fx.setLeft(l);
        fx.setRight(r);
        fx.setPregain(150);
        EXPECT_FLOAT_EQ(fx.channelGains().first, wantL) << l << "/" << r;
        EXPECT_FLOAT_EQ(fx.channelGains().second, wantR) << l << "/" << r;
    }
}

TEST(EffectsControl, LockMovesBothKnobsAndTheNearerTo50Wins)
{
    EffectsControl fx([] { return nullptr; });
    fx.setLeft(70);
    EXPECT_EQ(fx.right(), 70) << "locked at start";
    fx.setRight(20);
    EXPECT_EQ(fx.left(), 20);

    // 30 is 20 away from 50 and 80 is 30 away, so 30 wins. At equal distance the left knob wins,
    // as 40/60 and 0/100 show.
    const std::tuple<int, int, int> rows[] = {{30, 80, 30}, {40, 60, 40}, {90, 55, 55}, {0, 100, 0}};
    for (const auto &[l, r, both] : rows) {
        fx.setLocked(false);
        fx.setLeft(l);
        fx.setRight(r);
        ASSERT_EQ(fx.left(), l);
        fx.setLocked(true);
        EXPECT_EQ(fx.left(), both) << l << "/" << r;
        EXPECT_EQ(fx.right(), both) << l << "/" << r;
    }
}

TEST(EffectsControl, MonoAveragesWithTiesToEvenAndLeavesMonoFilesAlone)
{
    // Halves go to the even neighbour: 1 and 2 average 1.5 and give 2, 0 and 1 give 0, 5 and 8
    // give 6. The pairs at the 16-bit limits would overflow if they were summed in 16 bits.
    std::vector<std::int16_t> block = {1, 2, -1, -2, 3, 0, 0, 1, 32767, 32767, -32768, -32767, 5, 8};
    // The length counts samples, not bytes: 14 here, and the last pair must be converted too.
    EffectsControl::monoDsp(0, block.data(), int(block.size()), 2, nullptr);
    const std::vector<std::int16_t> want = {2, 2, -2, -2, 2, 2, 0, 0, 32767, 32767, -32768, -32768, 6, 6};
    EXPECT_EQ(block, want);

    // Through the stream: a stereo file comes out with equal channels.
    std::vector<std::int16_t> stereo = sine(440, kRate, 2, 0.5, 0.3);
    // Makes the right channel differ from the left, so equal channels in the output can only come
    // from the effect.
    for (std::size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] = std::int16_t(stereo[i] / 3 + 7);
    Rig rig(stereo, 2);
    rig.fx.toggleMono();
    const auto out = rig.run();
    ASSERT_EQ(out.size(), stereo.size());
    for (std::size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], out[i + 1]) << i;
    // Copying left to right would also make the channels equal; a changed left sample rules that
    // out.
    EXPECT_NE(out[200], stereo[200]);

    const auto single = sine(440, kRate, 1, 0.5, 0.3);
    Rig mono(single, 1);
    mono.fx.toggleMono();
    EXPECT_EQ(mono.run(), single);
}

TEST(EffectsControl, ReapplyBuildsTheChainAgainOnANewStreamWithTheKnobValues)
{
    Rig rig(sine(1000, kRate, 2, 1.0, 0.2), 2);
    // Still locked, so this sets the right knob to 50 as well; both volume effects are expected at
    // 0.5 below.
    rig.fx.setLeft(50);
    rig.fx.setReverbTime(500000);
    rig.fx.toggleReverb();
    rig.fx.setFilterFreq(300);
    rig.fx.setFilterWidth(25);
    rig.fx.chooseFilterKind(EffectsControl::FilterKind::HighPass);
    rig.fx.toggleFilter();
    rig.fx.toggleMono();
    // Moves a band without switching the equalizer on; reapply() must leave it off.
    rig.fx.setBand(0, 9);

    // The old stream goes, a new one comes: everything that is on comes back.
    rig.stream = std::make_unique<TempoStream>(memory(sine(1000, kRate, 2, 1.0, 0.2), kRate, 2), nullptr);
    // Handles from the old stream mean nothing on the new one, so reapply() must come before any
    // handle is read.
    rig.fx.reapply();
    TempoStream &s = *rig.stream;
    ASSERT_NE(rig.fx.reverbFx(), 0u);
    EXPECT_FLOAT_EQ(std::get<ReverbParams>(*s.effectParams(rig.fx.reverbFx())).reverbTime, 500.0f);
    ASSERT_NE(rig.fx.filterFx(), 0u);
    const auto bq = std::get<BiquadParams>(*s.effectParams(rig.fx.filterFx()));
    EXPECT_EQ(bq.filter, BiquadKind::HighPass);
    EXPECT_FLOAT_EQ(bq.center, 3000.0f);
    EXPECT_FLOAT_EQ(bq.bandwidth, 2.5f);
    EXPECT_NE(rig.fx.monoHandle(), 0u);
    EXPECT_FALSE(rig.fx.eqOn());
    EXPECT_TRUE(rig.fx.reverbOn() && rig.fx.filterOn() && rig.fx.monoOn());
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(std::get<VolumeParams>(*s.effectParams(rig.fx.volumeFx(c))).volume, 0.5f);

    // Switching off takes each effect off this stream.
    rig.fx.toggleReverb();
    rig.fx.toggleFilter();
    rig.fx.toggleMono();
    EXPECT_EQ(rig.fx.reverbFx(), 0u);
    EXPECT_FALSE(s.effectParams(rig.fx.filterFx()).has_value());
    const auto out = rig.run();
    EXPECT_NEAR(rms(out, 2, 0, 4096) / rms(rig.input, 2, 0, 4096), 0.5, 0.01) << "only the volume is left";
}

TEST(EffectsControl, ReverbHighFrequenciesDieFasterAsTheDampingKnobRises)
{
    // A tone burst, then silence: the tail half a second after the burst.
    const auto tail = [](double hz, int damp) {
        std::vector<std::int16_t> burst(std::size_t(kRate) * 2, 0);
        for (int i = 0; i < kRate / 5; ++i)
            burst[std::size_t(i)] = std::int16_t(8000 * std::sin(2 * M_PI * hz * i / kRate));
        Rig rig(burst);
        rig.fx.setReverbTime(2000000);
        rig.fx.setReverbDamp(damp);
        rig.fx.toggleReverb();
        // The burst ends at 0.2 s and the measurement starts at 0.7 s.
        return rms(rig.run(), 1, 0, std::size_t(kRate) * 7 / 10);
    };
    // "dump" 0 (ratio 0.999): both decay alike. "dump" 90 (ratio 0.1): the treble
    // tail dies long before the bass tail.
    EXPECT_GT(tail(6000, -999), 0.3 * tail(150, -999));
    // Knob -100 is the ratio 0.1, so the treble gets a tenth of the 2 s decay time, 0.2 s, and has
    // died away before the window opens.
    EXPECT_LT(tail(6000, -100), 0.05 * tail(150, -100));
    EXPECT_GT(tail(150, -100), 0.5 * tail(150, -999)) << "the bass keeps the time knob's decay";
}
