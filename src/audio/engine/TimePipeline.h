#pragma once

#include "audio/engine/SourceReader.h"
#include "audio/engine/StretchQuality.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct soxr;

namespace RubberBand { class RubberBandStretcher; }

namespace loopdeck::audio {

// How the running signal of the source reader becomes output at the output rate.
//   speed: source seconds per output second (tempo x playback-rate changes)
//   pitch: factor on every frequency (pitch shifts x playback-rate changes)
// Pure resampling (pitch == speed) goes through libsoxr; anything else through one
// Rubber Band stretcher, which also absorbs the source-to-output rate ratio.
struct TimeParams
{
    double speed = 1.0;
    double pitch = 1.0;
    bool operator==(const TimeParams &) const = default;
};

// Stretch changes the tempo only; Shift changes the pitch too. Both run the same
// stretcher, set up for tempo only (no resampler inside it): Shift stretches the
// time by the pitch factor as well and then resamples the result with libsoxr's
// variable-rate resampler, which moves the pitch. Rubber Band's own pitch
// shifting in real-time mode resamples inside the stretcher with a resampler
// built for constantly changing ratios, and in the mode that keeps pitch changes
// click-free it does so after stretching, on the longer signal: together about
// half again the cost of a tempo change. libsoxr glides to a new ratio, so pitch
// changes stay click-free, crossing 1 included.
enum class TimeMode { Bypass, Resample, Stretch, Shift };

TimeMode timeModeFor(const TimeParams &params, int sourceRate, int outputRate);

// One chain of time processing. A tempo stream keeps two, so that it can switch
// from one kind of processing to another with a crossfade between their outputs.
//
// Threads: render thread only (including construction of the stretcher, which
// happens the first time stretching is needed).
class TimePipeline
{
public:
    TimePipeline(int sourceRate, int outputRate, int channels);
    ~TimePipeline();
    TimePipeline(const TimePipeline &) = delete;
    TimePipeline &operator=(const TimePipeline &) = delete;

    // Starts afresh so that the first output frame is the running index
    // startIndex. Frames before it (when still readable) prime the filters. A
    // stretcher built for another quality is built anew.
    void start(TimeMode mode, const TimeParams &params, StretchQuality quality, std::int64_t startIndex,
               SourceReader &reader, SyncHost &host);
    // Changes speed and pitch without a restart; the mode must stay the same.
    // While a change made with updateAt waits, this replaces its settings.
    void update(const TimeParams &params);
    // The same from running index `at` on: what is fed before it keeps the present
    // settings (a loop's new speed starts with the loop, not with its seam's fade).
    void updateAt(const TimeParams &params, std::int64_t at);

    // Writes up to `frames` output frames; fewer only when the source has ended
    // and everything is drained.
    int render(float *out, int frames, SourceReader &reader, SyncHost &host);

    TimeMode mode() const { return m_mode; }
    StretchQuality quality() const { return m_quality; }
    // Whether running at `quality` instead needs a start (a stretcher built
    // anew); the resampling modes do not depend on it.
    bool needsStartFor(StretchQuality quality) const
    {
        return quality != m_quality && (m_mode == TimeMode::Stretch || m_mode == TimeMode::Shift);
    }
    const TimeParams &params() const { return m_params; }
    // The running index of the signal heard in the next output frame.
    double heardIndex() const { return m_heard; }
    // Running-signal frames per output frame, at the frame heard next.
    double inputPerOutput() const { return m_heardRatio; }

private:
    int renderBypass(float *out, int frames, SourceReader &reader, SyncHost &host);
    int renderResample(float *out, int frames, SourceReader &reader, SyncHost &host);
    // The frames the stretcher has ready to hand out; 0 after it was fed, or
    // after some of its start-up output was discarded (the caller asks again).
    int readyFromStretcher(SourceReader &reader, SyncHost &host);
    int renderStretch(float *out, int frames, SourceReader &reader, SyncHost &host);
    int renderShift(float *out, int frames, SourceReader &reader, SyncHost &host);
    // Output frames the real input still stands for once it has ended (`produced`
    // already written in this render call); frames otherwise.
    int finalLimit(int frames, int produced) const;
    // Takes up to `frames` frames out of the stretcher, interleaved into dst.
    void retrieveInterleaved(float *dst, int frames);
    bool createResampler(soxr *&resampler);
    // `slew`: output frames over which the resampler glides to a new ratio.
    void configureStretcher(std::size_t slew);
    // Shift: the resampler's input frames per output frame (the pitch factor at
    // the stretcher's rate).
    double shiftRatio() const;
    // Moves the heard index on by `frames` output frames, switching ratio where a
    // change was fed: a new ratio is heard from the input where it was set, not
    // from the moment it was set (the stretcher holds some input back).
    void advanceHeard(int frames);
    int feedStretcher(SourceReader &reader, SyncHost &host);
    // Applies a waiting change once the feed has reached it; returns how many
    // frames may be fed before the next one (at most `frames`).
    std::int64_t feedable(std::int64_t frames);

    const int m_sourceRate;
    const int m_outputRate;
    const int m_channels;
    TimeMode m_mode = TimeMode::Bypass;
    StretchQuality m_quality = StretchQuality::Fast;
    // Shift with the stretcher moving the pitch (Voice) rather than the resampler.
    bool m_stretcherShifts = false;
    TimeParams m_params;
    double m_ratio = 1.0;
    double m_heard = 0.0;
    double m_heardRatio = 1.0;
    struct RatioChange { double at; double ratio; };
    std::array<RatioChange, 32> m_changes{};
    int m_changeCount = 0;
    std::int64_t m_cursor = 0;  // next running index to feed
    std::int64_t m_discard = 0; // output frames still to drop after priming
    bool m_final = false;       // the stretcher was told the input ended
    std::optional<TimeParams> m_pending; // settings waiting for the feed to reach m_pendingAt
    std::int64_t m_pendingAt = 0;

    soxr *m_soxr = nullptr;      // Resample: source to output
    soxr *m_shiftSoxr = nullptr; // Shift: stretcher output to output
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher; // Stretch and Shift
    StretchQuality m_stretcherQuality = StretchQuality::Fast;     // what m_stretcher was built for
    std::int64_t m_outDiscard = 0; // Shift: resampled frames still to drop after priming
    std::vector<float> m_in;                 // interleaved input scratch
    std::vector<std::vector<float>> m_planar; // per-channel scratch for the stretcher
    std::vector<float *> m_planarPtr;
    std::vector<float> m_shifted; // Shift: interleaved stretcher output not yet resampled
    int m_shiftedRead = 0;
    int m_shiftedFill = 0;
    static constexpr int kBlock = 1024;
};

} // namespace loopdeck::audio
