#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

// The effects a tempo stream can carry, their parameter records, and the DSP that
// runs them. Records are plain values: the UI thread reads one back, changes some
// fields and writes it again; the render thread picks the latest record up at the
// start of its next block without waiting.

namespace loopdeck::audio {

// Parametric equalizer band: a peaking filter.
struct ParamEqParams
{
    float center = 8000.0f;  // Hz
    float bandwidth = 12.0f; // semitones
    float gain = 0.0f;       // dB, -15 … +15
    bool operator==(const ParamEqParams &) const = default;
};

// Algorithmic reverb.
struct ReverbParams
{
    float inGain = 0.0f;             // dB, -96 … 0
    float reverbMix = 0.0f;          // dB, -96 … 0: level of the reverberated signal
    float reverbTime = 1000.0f;      // ms, 0.001 … 3000: time to decay by 60 dB
    float highFreqRtRatio = 0.001f;  // 0.001 … 0.999: high frequencies decay this much faster
    bool operator==(const ReverbParams &) const = default;
};

enum class BiquadKind : int { LowPass = 0, HighPass, BandPass, Notch, AllPass, PeakingEq, LowShelf, HighShelf };

// Biquad filter (audio-EQ cookbook). The width is given by q when q > 0, else by
// bandwidth (octaves) when > 0, else by s (shelves); gain is for peaking and shelves.
struct BiquadParams
{
    BiquadKind filter = BiquadKind::LowPass;
    float center = 200.0f;    // Hz
    float gain = 0.0f;        // dB
    float bandwidth = 1.0f;   // octaves
    float q = 0.0f;
    float s = 0.0f;
    int channelMask = 0;      // 0 = every channel, else bit i = channel i
    bool operator==(const BiquadParams &) const = default;
};

// Volume, for every channel (mask 0) or for the channels of the mask.
struct VolumeParams
{
    float volume = 1.0f;      // linear gain, 0 … 1 and above
    int channelMask = 0;
    bool operator==(const VolumeParams &) const = default;
};

// Pitch shift without a change of length. The tempo stream folds every pitch-shift
// effect into its one stretcher: the shift is pitchShift x 2^(semitones / 12).
struct PitchShiftParams
{
    float pitchShift = 1.0f;
    float semitones = 0.0f;
    int fftSize = 2048;       // kept for callers that read it back; the stretcher decides
    int oversampling = 8;
    int channelMask = 0;
    bool operator==(const PitchShiftParams &) const = default;
};

enum class EffectType { ParamEq, Reverb, Biquad, Volume, PitchShift };

using EffectParams = std::variant<ParamEqParams, ReverbParams, BiquadParams, VolumeParams, PitchShiftParams>;

EffectParams defaultParams(EffectType type);
EffectType typeOf(const EffectParams &params);

// One effect instance. Created on the UI thread for a fixed sample rate and
// channel count (all memory is allocated then); process() runs on the render
// thread and neither allocates nor waits.
class Effect
{
public:
    Effect(EffectType type, int sampleRate, int channels);
    virtual ~Effect() = default;

    EffectType type() const { return m_type; }

    // Any thread: the latest record written, or the defaults.
    EffectParams params() const;
    // Any thread. Records of another type are refused.
    bool setParams(const EffectParams &params);

    // Render thread: picks up a new record if one was written, then processes
    // interleaved frames in place.
    void process(float *interleaved, int frames);

    // Render thread: the record in use by process().
    const EffectParams &activeParams() const { return m_active; }

protected:
    virtual void apply(float *interleaved, int frames) = 0;
    // Called on the render thread when the active record changed.
    virtual void configure() {}

    const int m_rate;
    const int m_channels;
    EffectParams m_active;

private:
    const EffectType m_type;
    mutable std::mutex m_mutex; // guards m_pending; the render thread only try_locks
    EffectParams m_pending;
    std::uint64_t m_pendingVersion = 0;
    std::uint64_t m_activeVersion = 0;
};

std::unique_ptr<Effect> createEffect(EffectType type, int sampleRate, int channels);

// Biquad coefficients, normalised (a0 = 1).
struct BiquadCoefficients
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

BiquadCoefficients biquadCoefficients(const BiquadParams &p, int sampleRate);

} // namespace loopdeck::audio
