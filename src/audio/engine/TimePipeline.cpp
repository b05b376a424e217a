#include "audio/engine/TimePipeline.h"

#include <rubberband/RubberBandStretcher.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace loopdeck::audio {

namespace {

// Output frames per input frame never exceed this for any supported setting
// (speed 0.5 … 2 times playback rates 0.5 … 2, source rates up to 384 kHz).
constexpr double kMaxInputPerOutput = 64.0;
// Input history used to prime a fresh resampler or stretcher.
constexpr std::int64_t kResamplePrime = 2048;
// Stretcher output before the start used to prime the pitch resampler.
constexpr std::int64_t kShiftPrime = 256;

double inputPerOutputOf(const TimeParams &p, int sourceRate, int outputRate)
{
    return p.speed * double(sourceRate) / double(outputRate);
}

RubberBand::RubberBandStretcher::Options stretcherOptions(StretchQuality quality)
{
    using RB = RubberBand::RubberBandStretcher;
    const RB::Options common = RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionThreadingNever
        | RB::OptionChannelsTogether;
    switch (quality) {
    case StretchQuality::Best:
        // The pitch scale stays 1 (the resampler after it moves the pitch), so
        // it never resamples inside and the pitch option is moot.
        return common | RB::OptionWindowStandard | RB::OptionPitchHighSpeed;
    case StretchQuality::Voice:
        // It moves the pitch itself, and the pitch changes while it runs (the
        // pitch trainer, the step buttons): the method that does so without a
        // discontinuity.
        return common | RB::OptionWindowStandard | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency;
    case StretchQuality::Fast:
        break;
    }
    return common | RB::OptionWindowShort | RB::OptionPitchHighSpeed;
}

} // namespace

TimeMode timeModeFor(const TimeParams &params, int sourceRate, int outputRate)
{
    if (std::abs(params.pitch - params.speed) > 1e-9) {
        const double stretcherPitch = params.pitch * double(sourceRate) / double(outputRate);
        return std::abs(stretcherPitch - 1.0) < 1e-9 ? TimeMode::Stretch : TimeMode::Shift;
    }
    return std::abs(inputPerOutputOf(params, sourceRate, outputRate) - 1.0) < 1e-12 ? TimeMode::Bypass
                                                                                     : TimeMode::Resample;
}

TimePipeline::TimePipeline(int sourceRate, int outputRate, int channels)
    : m_sourceRate(sourceRate)
    , m_outputRate(outputRate)
    , m_channels(channels)
    , m_in(std::size_t(std::max<std::int64_t>(kBlock, kResamplePrime)) * channels)
    , m_planar(std::size_t(channels), std::vector<float>(std::size_t(std::max<std::int64_t>(kBlock, kResamplePrime))))
    , m_shifted(std::size_t(kBlock) * channels)
{
    for (auto &p : m_planar)
        m_planarPtr.push_back(p.data());
}

TimePipeline::~TimePipeline()
{
    if (m_soxr)
        soxr_delete(m_soxr);
    if (m_shiftSoxr)
        soxr_delete(m_shiftSoxr);
}

// A variable-rate resampler for interleaved float frames, cleared when it exists.
bool TimePipeline::createResampler(soxr *&resampler)
{
    if (resampler) {
        soxr_clear(resampler);
        return true;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    resampler = soxr_create(kMaxInputPerOutput, 1.0, unsigned(m_channels), &error, &io, &quality, nullptr);
    if (error) {
        resampler = nullptr;
        return false;
    }
    return true;
}

void TimePipeline::start(TimeMode mode, const TimeParams &params, StretchQuality quality, std::int64_t startIndex,
                         SourceReader &reader, SyncHost &host)
{
    m_mode = mode;
    m_quality = quality;
    m_stretcherShifts = mode == TimeMode::Shift && quality == StretchQuality::Voice;
    m_params = params;
    m_ratio = inputPerOutputOf(params, m_sourceRate, m_outputRate);
    m_heardRatio = m_ratio;
    m_changeCount = 0;
    m_heard = double(startIndex);
    m_cursor = startIndex;
    m_discard = 0;
    m_final = false;
    m_pending.reset();

    m_shiftedRead = m_shiftedFill = 0;
    m_outDiscard = 0;

    if (mode == TimeMode::Shift && !m_stretcherShifts && !createResampler(m_shiftSoxr))
        m_mode = mode = TimeMode::Stretch; // cannot resample here: the stretcher moves the pitch itself

    if (mode == TimeMode::Resample) {
        if (!createResampler(m_soxr)) {
            m_mode = TimeMode::Bypass; // cannot resample: better play at the wrong speed than not at all
            return;
        }
        soxr_set_io_ratio(m_soxr, m_ratio, 0);
        // Prime with the frames just before the start (when readable), then drop
        // the output that belongs to them: output frame k stands for input k x ratio.
        const std::int64_t prime = std::min<std::int64_t>(kResamplePrime, startIndex - reader.readableFrom());
        if (prime > 0) {
            reader.copy(startIndex - prime, m_in.data(), int(prime));
            std::size_t done = 0;
            std::size_t fed = 0;
            while (fed < std::size_t(prime)) {
                std::size_t idone = 0;
                soxr_process(m_soxr, m_in.data() + fed * m_channels, std::size_t(prime) - fed, &idone,
                             m_planar[0].data(), m_planar[0].size() / std::size_t(m_channels), &done);
                fed += idone;
                m_discard -= std::int64_t(done);
                if (idone == 0 && done == 0)
                    break;
            }
            m_discard += std::llround(double(prime) / m_ratio);
        }
        (void)host;
        return;
    }

    if (mode == TimeMode::Stretch || mode == TimeMode::Shift) {
        if (!m_stretcher || m_stretcherQuality != quality) {
            // Built here, on the render thread, the first time it is needed and
            // when the quality changes: the engine's options are fixed at
            // construction. The ring ahead of the output covers the time it takes.
            m_stretcher.reset();
            m_stretcher = std::make_unique<RubberBand::RubberBandStretcher>(
                std::size_t(m_sourceRate), std::size_t(m_channels), stretcherOptions(quality));
            m_stretcher->setMaxProcessSize(kBlock);
            m_stretcherQuality = quality;
        } else {
            m_stretcher->reset();
        }
        configureStretcher(0);
        // The stretcher's real-time contract: pad the start, drop the start delay.
        // The pad is the real signal before the start where it is still readable.
        auto pad = std::int64_t(m_stretcher->getPreferredStartPad());
        std::int64_t from = startIndex - pad;
        while (pad > 0) {
            const int n = int(std::min<std::int64_t>(pad, kBlock));
            reader.copy(from, m_in.data(), n);
            for (int c = 0; c < m_channels; ++c)
                for (int i = 0; i < n; ++i)
                    m_planar[std::size_t(c)][std::size_t(i)] = m_in[std::size_t(i) * m_channels + c];
            m_stretcher->process(m_planarPtr.data(), std::size_t(n), false);
            from += n;
            pad -= n;
        }
        m_discard = std::int64_t(m_stretcher->getStartDelay());
        if (mode == TimeMode::Shift && !m_stretcherShifts) {
            // The last stretcher frames before the start prime the resampler; what
            // it makes of them is dropped (its output frame k stands for input k x ratio).
            const std::int64_t prime = std::min(m_discard, kShiftPrime);
            m_discard -= prime;
            m_outDiscard = std::llround(double(prime) / shiftRatio());
        }
    }
}

double TimePipeline::shiftRatio() const
{
    return m_params.pitch * double(m_sourceRate) / double(m_outputRate);
}

void TimePipeline::configureStretcher(std::size_t slew)
{
    // The stretcher runs at the source rate; its output is taken as output-rate
    // frames, so the rate ratio folds into its time ratio (and, for Shift, into
    // the resampler's ratio, which is the pitch factor at the stretcher's rate).
    if (m_mode == TimeMode::Shift && !m_stretcherShifts) {
        const double pitch = shiftRatio();
        m_stretcher->setTimeRatio(pitch / m_ratio);
        m_stretcher->setPitchScale(1.0);
        soxr_set_io_ratio(m_shiftSoxr, pitch, slew);
    } else {
        m_stretcher->setTimeRatio(1.0 / m_ratio);
        m_stretcher->setPitchScale(shiftRatio());
    }
}

void TimePipeline::updateAt(const TimeParams &params, std::int64_t at)
{
    m_pending.reset();
    if (at <= m_cursor) {
        update(params);
        return;
    }
    m_pending = params;
    m_pendingAt = at;
}

std::int64_t TimePipeline::feedable(std::int64_t frames)
{
    if (m_pending && m_cursor >= m_pendingAt) {
        const TimeParams params = *m_pending;
        m_pending.reset();
        update(params);
    }
    return m_pending ? std::min(frames, m_pendingAt - m_cursor) : frames;
}

void TimePipeline::update(const TimeParams &params)
{
    if (m_pending) {
        m_pending = params;
        return;
    }
    if (params == m_params)
        return;
    m_params = params;
    const double ratio = inputPerOutputOf(params, m_sourceRate, m_outputRate);
    if (ratio != m_ratio) {
        if (m_changeCount == int(m_changes.size())) {
            // Never more than a few are pending; if so, the oldest is taken as heard.
            m_heardRatio = m_changes[0].ratio;
            std::copy(m_changes.begin() + 1, m_changes.end(), m_changes.begin());
            --m_changeCount;
        }
        // The stretcher has taken input it has not yet turned into output: the new
        // ratio is heard from about that much input before the feed point.
        double at = double(m_cursor);
        if (m_stretcher && (m_mode == TimeMode::Stretch || m_mode == TimeMode::Shift))
            at -= double(m_stretcher->getStartDelay()) * m_ratio;
        m_changes[std::size_t(m_changeCount++)] = {std::max(at, m_heard), ratio};
    }
    m_ratio = ratio;
    if (m_mode == TimeMode::Resample && m_soxr)
        soxr_set_io_ratio(m_soxr, m_ratio, std::size_t(kBlock));
    else if (m_stretcher && (m_mode == TimeMode::Stretch || m_mode == TimeMode::Shift))
        configureStretcher(std::size_t(kBlock));
}

int TimePipeline::render(float *out, int frames, SourceReader &reader, SyncHost &host)
{
    int produced = 0;
    switch (m_mode) {
    case TimeMode::Bypass: produced = renderBypass(out, frames, reader, host); break;
    case TimeMode::Resample: produced = renderResample(out, frames, reader, host); break;
    case TimeMode::Stretch: produced = renderStretch(out, frames, reader, host); break;
    case TimeMode::Shift:
        produced = m_stretcherShifts ? renderStretch(out, frames, reader, host) : renderShift(out, frames, reader, host);
        break;
    }
    if (m_mode != TimeMode::Bypass)
        advanceHeard(produced);
    return produced;
}

void TimePipeline::advanceHeard(int frames)
{
    double left = frames;
    while (left > 0 && m_changeCount > 0) {
        const RatioChange next = m_changes[0];
        const double toChange = (next.at - m_heard) / m_heardRatio;
        if (toChange > left)
            break;
        m_heard = std::max(m_heard, next.at);
        left -= std::max(0.0, toChange);
        m_heardRatio = next.ratio;
        std::copy(m_changes.begin() + 1, m_changes.begin() + m_changeCount, m_changes.begin());
        --m_changeCount;
    }
    m_heard += left * m_heardRatio;
}

int TimePipeline::renderBypass(float *out, int frames, SourceReader &reader, SyncHost &host)
{
    int produced = 0;
    while (produced < frames) {
        const std::int64_t available = reader.ensure(m_cursor + (frames - produced), host) - m_cursor;
        if (available <= 0)
            break;
        const int n = int(std::min<std::int64_t>(available, frames - produced));
        reader.copy(m_cursor, out + std::size_t(produced) * m_channels, n);
        m_cursor += n;
        produced += n;
    }
    m_heard = double(m_cursor);
    return produced;
}

int TimePipeline::renderResample(float *out, int frames, SourceReader &reader, SyncHost &host)
{
    int produced = 0;
    for (int guard = 0; produced < frames && guard < 100000; ++guard) {
        const float *in = nullptr;
        std::size_t inFrames = 0;
        if (!m_final) {
            const std::int64_t available = reader.ensure(m_cursor + kBlock, host) - m_cursor;
            if (available > 0) {
                // Only what this output needs: the resampler keeps whatever it is
                // offered beyond that (see renderShift).
                const auto needed = std::int64_t(std::ceil(double(frames - produced) * m_ratio)) + 1;
                inFrames = std::size_t(feedable(std::min<std::int64_t>({available, kBlock, needed})));
                reader.copy(m_cursor, m_in.data(), int(inFrames));
                in = m_in.data();
            } else {
                m_final = true; // tell the resampler the input ended, to flush it
            }
        }
        std::size_t idone = 0;
        std::size_t odone = 0;
        float *dst = out + std::size_t(produced) * m_channels;
        soxr_process(m_soxr, in, inFrames, &idone, dst, std::size_t(frames - produced), &odone);
        m_cursor += std::int64_t(idone);
        if (m_discard > 0 && odone > 0) {
            const auto drop = std::size_t(std::min<std::int64_t>(m_discard, std::int64_t(odone)));
            std::memmove(dst, dst + drop * m_channels, (odone - drop) * m_channels * sizeof(float));
            odone -= drop;
            m_discard -= std::int64_t(drop);
        }
        produced += int(odone);
        if (m_final && odone == 0 && m_discard <= 0)
            break;
    }
    return produced;
}

int TimePipeline::feedStretcher(SourceReader &reader, SyncHost &host)
{
    std::size_t want = m_stretcher->getSamplesRequired();
    want = std::size_t(feedable(std::int64_t(std::clamp<std::size_t>(want, 1, kBlock))));
    const std::int64_t available = m_final ? 0 : reader.ensure(m_cursor + std::int64_t(want), host) - m_cursor;
    const int n = int(std::min<std::int64_t>(available, std::int64_t(want)));
    if (n <= 0) {
        // The source ended: push silence through until the last real frame is out
        // (render() stops at exactly that frame).
        for (auto &p : m_planar)
            std::fill(p.begin(), p.begin() + std::ptrdiff_t(want), 0.0f);
        m_stretcher->process(m_planarPtr.data(), want, false);
        m_final = true;
        return 0;
    }
    reader.copy(m_cursor, m_in.data(), n);
    for (int c = 0; c < m_channels; ++c)
        for (int i = 0; i < n; ++i)
            m_planar[std::size_t(c)][std::size_t(i)] = m_in[std::size_t(i) * m_channels + c];
    m_stretcher->process(m_planarPtr.data(), std::size_t(n), false);
    m_cursor += n;
    return n;
}

int TimePipeline::finalLimit(int frames, int produced) const
{
    if (!m_final)
        return frames;
    const double left = (double(m_cursor) - (m_heard + double(produced) * m_heardRatio)) / m_ratio;
    return left < 0.5 ? 0 : std::min(frames, int(std::llround(left)));
}

void TimePipeline::retrieveInterleaved(float *dst, int frames)
{
    m_stretcher->retrieve(m_planarPtr.data(), std::size_t(frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < m_channels; ++c)
            dst[std::size_t(i) * m_channels + c] = m_planar[std::size_t(c)][std::size_t(i)];
}

int TimePipeline::readyFromStretcher(SourceReader &reader, SyncHost &host)
{
    const int available = m_stretcher->available();
    if (available <= 0) {
        feedStretcher(reader, host);
        return 0;
    }
    if (m_discard > 0) {
        const auto n = std::size_t(std::min<std::int64_t>({m_discard, available, kBlock}));
        m_stretcher->retrieve(m_planarPtr.data(), n);
        m_discard -= std::int64_t(n);
        return 0;
    }
    return available;
}

int TimePipeline::renderStretch(float *out, int frames, SourceReader &reader, SyncHost &host)
{
    int produced = 0;
    for (int guard = 0; produced < frames && guard < 100000; ++guard) {
        const int limit = finalLimit(frames - produced, produced);
        if (limit <= 0)
            break;
        const int available = readyFromStretcher(reader, host);
        if (available <= 0)
            continue;
        const int n = std::min({available, limit, kBlock});
        retrieveInterleaved(out + std::size_t(produced) * m_channels, n);
        produced += n;
    }
    return produced;
}

int TimePipeline::renderShift(float *out, int frames, SourceReader &reader, SyncHost &host)
{
    int produced = 0;
    for (int guard = 0; produced < frames && guard < 100000; ++guard) {
        const int limit = finalLimit(frames - produced, produced);
        if (limit <= 0)
            break;
        if (m_shiftedRead == m_shiftedFill) {
            const int available = readyFromStretcher(reader, host);
            if (available <= 0)
                continue;
            const int n = std::min(available, kBlock);
            retrieveInterleaved(m_shifted.data(), n);
            m_shiftedRead = 0;
            m_shiftedFill = n;
        }
        std::size_t idone = 0;
        std::size_t odone = 0;
        float *dst = out + std::size_t(produced) * m_channels;
        // The resampler takes in all the input it is offered, whatever room there
        // is for output, and keeps what it cannot yet turn into output. Offered a
        // whole stretcher block per output block, its store would grow without end
        // (memory, and a delay that grows while playing) and the stretcher would
        // run ever further ahead for nothing: offer what this output needs.
        const auto needed = std::size_t(std::ceil(double(limit) * shiftRatio())) + 1;
        const auto offered = std::min(std::size_t(m_shiftedFill - m_shiftedRead), needed);
        soxr_process(m_shiftSoxr, m_shifted.data() + std::size_t(m_shiftedRead) * m_channels, offered, &idone, dst,
                     std::size_t(limit), &odone);
        m_shiftedRead += int(idone);
        if (m_outDiscard > 0 && odone > 0) {
            const auto drop = std::size_t(std::min<std::int64_t>(m_outDiscard, std::int64_t(odone)));
            std::memmove(dst, dst + drop * m_channels, (odone - drop) * m_channels * sizeof(float));
            odone -= drop;
            m_outDiscard -= std::int64_t(drop);
        }
        produced += int(odone);
    }
    return produced;
}

} // namespace loopdeck::audio
