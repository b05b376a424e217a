/*
 * Implements the effects a chain can run, their default records and the biquad coefficient
 * formulas behind two of them. The UI side leaves a record in m_pending with setParams();
 * process() copies it to m_active when its version has changed, calls configure() to derive
 * coefficients and gains, and then apply() changes the block in place. What configure() and
 * apply() share thus belongs to the render thread and needs no lock. Filter memories and delay
 * lines survive a configure(), so a change of parameters does not cut off a tail.
 */
#include "audio/engine/Effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace loopdeck::audio {

namespace {

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// A mask of 0 means every channel, otherwise bit n stands for channel n: mask 2 picks the second
// channel alone. Channels from 31 up cannot be named by a mask, since the shift would run into the
// sign bit.
bool channelSelected(int mask, int channel)
{
    return mask == 0 || (channel < 31 && (mask & (1 << channel)) != 0);
}

// Transposed direct form II, one state per channel, in double precision so that
// low centre frequencies stay stable.
class BiquadBank
{
public:
    explicit BiquadBank(int channels) : m_state(std::size_t(channels)) {}

    void set(const BiquadCoefficients &c) { m_c = c; }
    void reset() { std::fill(m_state.begin(), m_state.end(), State{}); }

    void process(float *x, int frames, int channels, int mask)
    {
        for (int ch = 0; ch < channels; ++ch) {
            if (!channelSelected(mask, ch))
                continue;
            State &s = m_state[std::size_t(ch)];
            for (int i = 0; i < frames; ++i) {
                float &v = x[std::size_t(i) * channels + ch];
                const double in = v;
                const double out = m_c.b0 * in + s.z1;
                // z1 is updated first because it needs the z2 of the previous frame, which the
                // next line overwrites.
                s.z1 = m_c.b1 * in - m_c.a1 * out + s.z2;
                s.z2 = m_c.b2 * in - m_c.a2 * out;
                v = float(out);
            }
            // Flush denormals that a decaying tail leaves in the state.
            if (std::abs(s.z1) < 1e-25) s.z1 = 0;
            if (std::abs(s.z2) < 1e-25) s.z2 = 0;
        }
    }

private:
    struct State { double z1 = 0, z2 = 0; };
    BiquadCoefficients m_c;
    std::vector<State> m_state;
};

class ParamEqEffect final : public Effect
{
public:
    // Configured here as well because process() does it only after a new record, and the first
    // block must already have coefficients for the defaults.
    ParamEqEffect(int rate, int channels) : Effect(EffectType::ParamEq, rate, channels), m_bank(channels) { configure(); }

protected:
    void configure() override
    {
        const auto &p = std::get<ParamEqParams>(m_active);
        BiquadParams b;
        b.filter = BiquadKind::PeakingEq;
        b.center = p.center;
        b.gain = p.gain;
        // From semitones to the octaves that biquadCoefficients expects: 18 becomes 1.5.
        b.bandwidth = p.bandwidth / 12.0f;
        m_bank.set(biquadCoefficients(b, m_rate));
        // At 0 dB the filter passes its input unchanged, so the work can be skipped; the filter's
        // memory stays as it was meanwhile.
        m_bypass = std::abs(p.gain) < 1e-4f;
    }
    void apply(float *x, int frames) override
    {
        if (!m_bypass)
            m_bank.process(x, frames, m_channels, 0);
    }

private:
    BiquadBank m_bank;
    bool m_bypass = true;
};

class BiquadEffect final : public Effect
{
public:
    BiquadEffect(int rate, int channels) : Effect(EffectType::Biquad, rate, channels), m_bank(channels) { configure(); }

protected:
    void configure() override
    {
        const auto &p = std::get<BiquadParams>(m_active);
        m_bank.set(biquadCoefficients(p, m_rate));
        m_mask = p.channelMask;
    }
    void apply(float *x, int frames) override { m_bank.process(x, frames, m_channels, m_mask); }

private:
    BiquadBank m_bank;
    int m_mask = 0;
};

class VolumeEffect final : public Effect
{
public:
    VolumeEffect(int rate, int channels) : Effect(EffectType::Volume, rate, channels) { configure(); }

protected:
    void configure() override
    {
        const auto &p = std::get<VolumeParams>(m_active);
        // Kept from going negative, because a negative m_current marks an effect that has not run
        // yet.
        m_target = std::max(0.0f, p.volume);
        m_mask = p.channelMask;
    }
    void apply(float *x, int frames) override
    {
        // A short ramp from the previous gain: a jump in volume would click. A new
        // effect starts at its gain.
        if (m_current < 0.0f)
            m_current = m_target;
        const float start = m_current;
        // The ramp takes 5 ms, or 220 frames at 44100 Hz. A shorter block shortens it, so the
        // target is reached within the block and no position in the ramp has to be kept.
        const int ramp = std::min(frames, std::max(1, m_rate / 200));
        for (int i = 0; i < frames; ++i) {
            // The i + 1 makes the first frame move already and the last ramp frame land on the
            // target: from 1.0 to 0.5 over 220 frames, frame 109 has 0.75.
            const float g = i < ramp ? start + (m_target - start) * float(i + 1) / float(ramp) : m_target;
            for (int ch = 0; ch < m_channels; ++ch) {
                if (channelSelected(m_mask, ch))
                    x[std::size_t(i) * m_channels + ch] *= g;
            }
        }
        m_current = m_target;
    }

private:
    float m_target = 1.0f;
    float m_current = -1.0f; // not yet processed
    int m_mask = 0;
};

// The stretcher of the tempo stream does the shifting; this effect only holds the
// record it reads.
class PitchShiftEffect final : public Effect
{
public:
    PitchShiftEffect(int rate, int channels) : Effect(EffectType::PitchShift, rate, channels) {}

protected:
    void apply(float *, int) override {}
};

// A Schroeder–Moorer reverb: parallel damped comb filters into series all-passes,
// per channel with a small delay spread between channels. The low-frequency decay
// follows reverbTime; the damping in each comb's loop makes high frequencies decay
// reverbTime x highFreqRtRatio.
class ReverbEffect final : public Effect
{
public:
    ReverbEffect(int rate, int channels) : Effect(EffectType::Reverb, rate, channels)
    {
        // The delay lengths are counted in frames at 44100 Hz and scaled to keep their duration:
        // 1116 becomes 1214 at 48000 Hz. A length is at least 1, as apply() reads a slot before it
        // wraps the index.
        const double scale = rate / 44100.0;
        for (int ch = 0; ch < channels; ++ch) {
            Channel c;
            const int spread = 23 * ch;
            for (std::size_t i = 0; i < kCombs.size(); ++i) {
                c.combs[i].buffer.assign(std::size_t(std::max(1.0, (kCombs[i] + spread) * scale)), 0.0f);
            }
            for (std::size_t i = 0; i < kAllpasses.size(); ++i)
                c.allpasses[i].buffer.assign(std::size_t(std::max(1.0, (kAllpasses[i] + spread) * scale)), 0.0f);
            m_channelState.push_back(std::move(c));
        }
        configure();
    }

protected:
    void configure() override
    {
        const auto &p = std::get<ReverbParams>(m_active);
        const double rt = std::max(0.001, double(p.reverbTime)) / 1000.0;
        const double ratio = std::clamp(double(p.highFreqRtRatio), 0.001, 0.999);
        for (Channel &c : m_channelState) {
            for (Comb &comb : c.combs) {
                const double delay = double(comb.buffer.size()) / m_rate;
                // The loop gain that makes the sound fall by 60 dB in rt seconds. A 1116-frame
                // comb at 44100 Hz takes 25.3 ms a round, so with rt at 1 s each round keeps about
                // 0.84.
                const double g = std::pow(10.0, -3.0 * delay / rt);
                const double gHigh = std::pow(10.0, -3.0 * delay / (rt * ratio));
                const double k = gHigh / g;
                comb.feedback = float(g);
                // A one-pole low-pass with coefficient d has a gain of (1 - d) / (1 + d) at the
                // highest frequency; solving that for k gives this line. With k at 1/3, damp is
                // 0.5. The ratio stays below 1, so k does too and damp is positive.
                comb.damp = float((1.0 - k) / (1.0 + k));
            }
        }
        m_inGain = float(dbToGain(std::clamp(double(p.inGain), -96.0, 0.0)));
        // At -96 dB or below the wet gain is exactly zero, which apply() tests for.
        m_wet = p.reverbMix <= -96.0f ? 0.0f : float(dbToGain(std::min(0.0, double(p.reverbMix))) * kWetScale);
    }

    void apply(float *x, int frames) override
    {
        // With the wet part off the delay lines keep running until a block has produced no reverb
        // at all; then the work is skipped.
        if (m_wet == 0.0f && m_silentTail)
            return;
        float energy = 0.0f;
        for (int ch = 0; ch < m_channels; ++ch) {
            Channel &c = m_channelState[std::size_t(ch)];
            for (int i = 0; i < frames; ++i) {
                float &v = x[std::size_t(i) * m_channels + ch];
                const float in = v * m_inGain;
                float sum = 0.0f;
                for (Comb &comb : c.combs) {
                    float &slot = comb.buffer[comb.index];
                    const float out = slot;
                    comb.store = out * (1.0f - comb.damp) + comb.store * comb.damp;
                    slot = in + comb.store * comb.feedback;
                    if (++comb.index == comb.buffer.size())
                        comb.index = 0;
                    sum += out;
                }
                for (Allpass &ap : c.allpasses) {
                    float &slot = ap.buffer[ap.index];
                    const float delayed = slot;
                    // This line and the next both need the incoming sum, so the slot is written
                    // before sum is replaced.
                    slot = sum + delayed * 0.5f;
                    sum = delayed - sum;
                    if (++ap.index == ap.buffer.size())
                        ap.index = 0;
                }
                // Lets a dying tail reach exactly zero, which the energy test below relies on.
                if (std::abs(sum) < 1e-20f)
                    sum = 0.0f;
                energy += std::abs(sum);
                v += sum * m_wet;
            }
        }
        m_silentTail = energy == 0.0f;
    }

private:
    static constexpr std::array<int, 8> kCombs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr std::array<int, 4> kAllpasses = {556, 441, 341, 225};
    static constexpr double kWetScale = 0.25;

    struct Comb { std::vector<float> buffer; std::size_t index = 0; float feedback = 0, damp = 0, store = 0; };
    struct Allpass { std::vector<float> buffer; std::size_t index = 0; };
    struct Channel { std::array<Comb, kCombs.size()> combs; std::array<Allpass, kAllpasses.size()> allpasses; };

    std::vector<Channel> m_channelState;
    float m_inGain = 1.0f;
    float m_wet = 0.0f;
    bool m_silentTail = false;
};

} // namespace

EffectParams defaultParams(EffectType type)
{
    switch (type) {
    case EffectType::ParamEq: return ParamEqParams{};
    case EffectType::Reverb: return ReverbParams{};
    case EffectType::Biquad: return BiquadParams{};
    case EffectType::Volume: return VolumeParams{};
    case EffectType::PitchShift: return PitchShiftParams{};
    }
    return VolumeParams{};
}

EffectType typeOf(const EffectParams &params)
{
    // Must list the types in the order of the alternatives in EffectParams, since the variant's
    // index picks the entry.
    constexpr EffectType order[] = {EffectType::ParamEq, EffectType::Reverb, EffectType::Biquad, EffectType::Volume,
                                    EffectType::PitchShift};
    return order[params.index()];
}

Effect::Effect(EffectType type, int sampleRate, int channels)
    : m_rate(sampleRate)
    , m_channels(channels)
    , m_active(defaultParams(type))
    , m_type(type)
    , m_pending(m_active)
{
}

EffectParams Effect::params() const
{
    // Returns the last record set, which the render thread may not have taken up yet.
    std::lock_guard lock(m_mutex);
    return m_pending;
}

bool Effect::setParams(const EffectParams &params)
{
    // A record of another type would make the std::get in configure() throw on the render thread.
    if (typeOf(params) != m_type)
        return false;
    std::lock_guard lock(m_mutex);
    m_pending = params;
    ++m_pendingVersion;
    return true;
}

void Effect::process(float *interleaved, int frames)
{
    // Never wait for the UI thread: if it is writing a record right now, the
    // next block picks it up.
    if (m_mutex.try_lock()) {
        if (m_pendingVersion != m_activeVersion) {
            m_active = m_pending;
            m_activeVersion = m_pendingVersion;
            // Unlocked before configure(), which reads the record from m_active, so the UI side is
            // not kept waiting for the calculation.
            m_mutex.unlock();
            configure();
        } else {
            m_mutex.unlock();
        }
    }
    apply(interleaved, frames);
}

std::unique_ptr<Effect> createEffect(EffectType type, int sampleRate, int channels)
{
    switch (type) {
    case EffectType::ParamEq: return std::make_unique<ParamEqEffect>(sampleRate, channels);
    case EffectType::Reverb: return std::make_unique<ReverbEffect>(sampleRate, channels);
    case EffectType::Biquad: return std::make_unique<BiquadEffect>(sampleRate, channels);
    case EffectType::Volume: return std::make_unique<VolumeEffect>(sampleRate, channels);
    case EffectType::PitchShift: return std::make_unique<PitchShiftEffect>(sampleRate, channels);
    }
    return nullptr;
}

BiquadCoefficients biquadCoefficients(const BiquadParams &p, int sampleRate)
{
    const double fs = std::max(1, sampleRate);
    // Kept above 0 and below half the rate, so that sw is positive: it is a divisor below. At
    // 44100 Hz the highest centre is 21609 Hz.
    const double f0 = std::clamp(double(p.center), 1.0, fs * 0.49);
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    // The square root of the linear gain, as the peak and shelf formulas apply it twice: 12 dB
    // gives about 2 here and about 4 in all.
    const double A = std::pow(10.0, p.gain / 40.0);

    // Q wins over bandwidth, and bandwidth over shelf slope; a setting that is not positive counts
    // as not given. With none given the slope is 1, which equals a Q of about 0.707.
    double alpha;
    if (p.q > 0)
        alpha = sw / (2.0 * p.q);
    else if (p.bandwidth > 0)
        alpha = sw * std::sinh(std::numbers::ln2 / 2.0 * p.bandwidth * w0 / sw);
    else {
        const double s = p.s > 0 ? double(p.s) : 1.0;
        alpha = sw / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / s - 1.0) + 2.0);
    }

    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (p.filter) {
    case BiquadKind::LowPass:
        b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case BiquadKind::HighPass:
        b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case BiquadKind::BandPass: // constant 0 dB peak gain
        b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case BiquadKind::Notch:
        b0 = 1; b1 = -2 * cw; b2 = 1; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case BiquadKind::AllPass:
        b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha; a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
        break;
    case BiquadKind::PeakingEq:
        b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
        break;
    case BiquadKind::LowShelf: {
        const double r = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) - (A - 1) * cw + r); b1 = 2 * A * ((A - 1) - (A + 1) * cw); b2 = A * ((A + 1) - (A - 1) * cw - r);
        a0 = (A + 1) + (A - 1) * cw + r; a1 = -2 * ((A - 1) + (A + 1) * cw); a2 = (A + 1) + (A - 1) * cw - r;
        break;
    }
    case BiquadKind::HighShelf: {
        const double r = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) + (A - 1) * cw + r); b1 = -2 * A * ((A - 1) + (A + 1) * cw); b2 = A * ((A + 1) + (A - 1) * cw - r);
        a0 = (A + 1) - (A - 1) * cw + r; a1 = 2 * ((A - 1) - (A + 1) * cw); a2 = (A + 1) - (A - 1) * cw - r;
        break;
    }
    }
    // Dividing by a0 here lets BiquadBank run without it.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace loopdeck::audio
