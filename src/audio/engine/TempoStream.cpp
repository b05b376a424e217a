#include "audio/engine/TempoStream.h"

#include "audio/engine/Pcm16.h"
#include "audio/engine/PlayRing.h"
#include "audio/engine/Realtime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace loopdeck::audio {

namespace {

// The stream whose position sync callback is running on this thread:
// setPosition made from inside it is a seamless jump, not a seek. End syncs run
// without it (see fireEndSyncs in the header).
thread_local TempoStream *t_syncStream = nullptr;

int attributeIndex(Attribute a) { return int(a); }

} // namespace

TempoStream::TempoStream(std::unique_ptr<DecodeStream> source, PlaybackHost *engine)
    : m_source(source ? std::move(source) : makeNullStream())
    , m_engine(engine)
    , m_valid(m_source->isValid() && m_source->info().channels > 0 && m_source->info().channels <= kMaxChannels)
    , m_info(m_valid ? m_source->info() : ChannelInfo{})
    , m_length(m_valid ? m_source->length() : 0)
    , m_outputRate(engine ? engine->rate() : m_info.rate)
    , m_bytesPerFrame(std::max(1, m_info.bytesPerFrame()))
    , m_chain(m_outputRate, m_info.channels)
    , m_monitor(m_info.channels)
{
    for (auto &a : m_attributes)
        a.store(0.0f);
    m_attributes[std::size_t(attributeIndex(Attribute::Volume))].store(1.0f);
    m_attributes[std::size_t(attributeIndex(Attribute::Freq))].store(float(m_info.rate));
    m_attributes[std::size_t(attributeIndex(Attribute::TempoFreq))].store(float(m_info.rate));
    m_source->setInterrupt(&m_closing);
    if (!m_valid)
        return;

    const int ch = m_info.channels;
    // The loop seam: 8 ms where the output is the source, resampled or not. A
    // stretcher analyses tens of milliseconds at a time, and a seam that turns the
    // phase of a tone much faster than that comes out of it as a dip or a swell
    // in level: before a stretcher the seam takes 40 ms.
    m_shortSeam = std::max(1, m_info.rate * 8 / 1000);
    m_longSeam = std::max(1, m_info.rate * 40 / 1000);
    m_reader = std::make_unique<SourceReader>(*m_source, m_longSeam, std::max(m_info.rate * 2, 65536));
    m_reader->setSeamFrames(m_shortSeam);
    for (auto &p : m_pipelines)
        p = std::make_unique<TimePipeline>(m_info.rate, m_outputRate, ch);
    const int fade = std::max(1, m_outputRate / 100);
    m_tail.assign(std::size_t(fade) * ch, 0.0f);
    m_head.assign(std::size_t(fade) * ch, 0.0f);
    if (m_engine) {
        const int capacity = std::max(8192, m_outputRate * 2 * 100 / 1000 + 4096);
        m_ring = std::make_unique<PlayRing>(ch, capacity);
    }
}

TempoStream::~TempoStream()
{
    // The feeder and the output callback let go of the stream before its parts
    // go. The feeder may be waiting inside the source for audio still being made;
    // the interrupt ends that wait, so the detach waits for a short pass only.
    m_closing.store(true);
    if (m_engine)
        m_engine->detach(this);
}

double TempoStream::bytesToSeconds(std::int64_t bytes) const
{
    return m_info.rate > 0 ? double(bytes) / (double(m_info.rate) * m_bytesPerFrame) : 0.0;
}

std::int64_t TempoStream::secondsToBytes(double seconds) const
{
    if (m_info.rate <= 0)
        return 0;
    return std::int64_t(std::floor(seconds * m_info.rate)) * m_bytesPerFrame;
}

// ---------------------------------------------------------------- transport

bool TempoStream::play(bool restart)
{
    if (!m_valid || !m_engine)
        return false;
    // Playing a stream that has played to its end starts it again.
    const bool ended = m_renderEndedFlag.load() && state() == ActiveState::Stopped;
    if (restart || ended)
        setPosition(0);
    m_state.store(int(ActiveState::Playing));
    m_engine->attach(this);
    m_engine->wake();
    return true;
}

bool TempoStream::pause()
{
    if (!m_valid || !m_engine)
        return false;
    int expected = int(ActiveState::Playing);
    return m_state.compare_exchange_strong(expected, int(ActiveState::Paused));
}

bool TempoStream::stop()
{
    if (!m_valid || !m_engine)
        return false;
    const std::int64_t here = position();
    m_state.store(int(ActiveState::Stopped));
    // Flush what was rendered ahead: playing again continues from here.
    m_seekFrame.store(here / m_bytesPerFrame);
    m_generation.fetch_add(1, std::memory_order_release);
    return true;
}

ActiveState TempoStream::state() const
{
    const auto s = ActiveState(m_state.load());
    if (s == ActiveState::Playing && m_ring && m_ring->starved.load(std::memory_order_relaxed))
        return ActiveState::Stalled;
    return s;
}

std::int64_t TempoStream::position() const
{
    if (!m_valid)
        return 0;
    const std::int64_t generation = m_generation.load(std::memory_order_acquire);
    double frame = 0;
    if (m_engine) {
        if (m_ring->heardGeneration.load(std::memory_order_acquire) != generation)
            return m_seekFrame.load() * m_bytesPerFrame;
        frame = m_ring->heardFrame.load(std::memory_order_relaxed);
    } else {
        if (m_renderedGeneration != generation)
            return m_seekFrame.load() * m_bytesPerFrame;
        frame = m_decodePosition.load(std::memory_order_relaxed);
    }
    const auto whole = std::clamp<std::int64_t>(std::int64_t(std::floor(frame + 1e-6)), 0, m_length / m_bytesPerFrame);
    return whole * m_bytesPerFrame;
}

bool TempoStream::setPosition(std::int64_t bytePosition)
{
    if (!m_valid || bytePosition < 0 || bytePosition > m_length)
        return false;
    const std::int64_t frame = bytePosition / m_bytesPerFrame;
    if (t_syncStream == this) {
        m_syncJump = frame;
        return true;
    }
    m_seekFrame.store(frame);
    m_generation.fetch_add(1, std::memory_order_release);
    if (m_engine)
        m_engine->wake();
    return true;
}

// ---------------------------------------------------------------- attributes

bool TempoStream::setAttribute(Attribute attribute, float value)
{
    if (!m_valid || !std::isfinite(value))
        return false;
    switch (attribute) {
    case Attribute::Freq:
    case Attribute::TempoFreq:
        if (value == 0.0f)
            value = float(m_info.rate);
        // The playback rate stays within what the resampler and stretcher take.
        value = std::clamp(value, float(m_info.rate) * 0.05f, float(m_info.rate) * 8.0f);
        break;
    case Attribute::Volume: value = std::clamp(value, 0.0f, 1.0f); break;
    case Attribute::Tempo: value = std::clamp(value, -95.0f, 5000.0f); break;
    case Attribute::TempoPitch: value = std::clamp(value, -60.0f, 60.0f); break;
    case Attribute::PreventClick: break;
    }
    m_attributes[std::size_t(attributeIndex(attribute))].store(value, std::memory_order_relaxed);
    return true;
}

float TempoStream::attribute(Attribute attribute) const
{
    return m_attributes[std::size_t(attributeIndex(attribute))].load(std::memory_order_relaxed);
}

TimeParams TempoStream::wantedTimeParams() const
{
    const double rate = double(attribute(Attribute::Freq)) / m_info.rate
        * double(attribute(Attribute::TempoFreq)) / m_info.rate;
    const double tempo = std::max(0.05, 1.0 + double(attribute(Attribute::Tempo)) / 100.0);
    const double pitch = m_chain.applyPitchShifts(std::pow(2.0, double(attribute(Attribute::TempoPitch)) / 12.0));
    // Pitch factors very close to the speed are the same thing: keep resampling.
    TimeParams params{rate * tempo, rate * std::clamp(pitch, 1.0 / 16, 16.0)};
    if (std::abs(params.pitch - params.speed) < 1e-7)
        params.pitch = params.speed;
    return params;
}

// ---------------------------------------------------------------- syncs

SyncHandle TempoStream::setSync(SyncType type, std::int64_t bytePosition, SyncCallback callback, void *user,
                                bool mixTime)
{
    if (!m_valid || !callback)
        return 0;
    return m_syncs.add(type, std::max<std::int64_t>(0, bytePosition) / m_bytesPerFrame, callback, user, mixTime);
}

bool TempoStream::removeSync(SyncHandle handle)
{
    return m_syncs.remove(handle);
}

bool TempoStream::moveSync(SyncHandle handle, std::int64_t bytePosition)
{
    if (!m_valid)
        return false;
    return m_syncs.move(handle, std::max<std::int64_t>(0, bytePosition) / m_bytesPerFrame);
}

std::int64_t TempoStream::nextSyncFrame(std::int64_t frame)
{
    return m_syncs.nextPositionFrame(frame);
}

std::optional<std::int64_t> TempoStream::fireSyncsAt(std::int64_t frame)
{
    m_syncJump.reset();
    {
        RealtimeScope realtime;
        TempoStream *outer = t_syncStream;
        t_syncStream = this;
        m_syncs.firePositionSyncs(frame, *this);
        t_syncStream = outer;
    }
    // A callback may have changed the tempo or pitch for what follows the seam:
    // let the stretcher know before it takes the next input. Another kind of
    // processing takes over exactly where the seam is heard.
    TimePipeline &active = *m_pipelines[std::size_t(m_activePipeline)];
    const TimeParams wanted = wantedTimeParams();
    // Where the seam is heard: the end of its crossfade.
    const std::int64_t seam = m_reader->writeIndex()
        + std::min<std::int64_t>(frame - m_reader->sourceFrame(), m_reader->seamFrames());
    if (timeModeFor(wanted, m_info.rate, m_outputRate) == active.mode()) {
        if (m_syncJump)
            active.updateAt(wanted, seam);
        else
            active.update(wanted);
    } else if (m_syncJump) {
        // The crossfade into the new processing ends where the seam is heard.
        m_switchAt = double(seam) - double(m_tail.size() / std::size_t(m_info.channels)) * active.inputPerOutput();
    }
    return m_syncJump;
}

void TempoStream::rearmSyncs(std::int64_t frame)
{
    m_syncs.rearm(frame);
}

void TempoStream::fireEndSyncs()
{
    m_syncs.fireEndSyncs(m_length / m_bytesPerFrame, *this);
}

// ---------------------------------------------------------------- effects

EffectHandle TempoStream::setEffect(EffectType type, int priority)
{
    return m_valid ? m_chain.addEffect(type, priority) : 0;
}

bool TempoStream::removeEffect(EffectHandle handle)
{
    return m_chain.removeEffect(handle);
}

std::optional<EffectParams> TempoStream::effectParams(EffectHandle handle) const
{
    return m_chain.effectParams(handle);
}

bool TempoStream::setEffectParams(EffectHandle handle, const EffectParams &params)
{
    return m_chain.setEffectParams(handle, params);
}

DspHandle TempoStream::setDsp(DspCallback callback, void *user, int priority)
{
    return m_valid && callback ? m_chain.addDsp(callback, user, priority) : 0;
}

bool TempoStream::removeDsp(DspHandle handle)
{
    return m_chain.removeDsp(handle);
}

// ---------------------------------------------------------------- rendering

void TempoStream::processControls()
{
    m_chain.adopt();
    const std::int64_t generation = m_generation.load(std::memory_order_acquire);
    const TimeParams wanted = wantedTimeParams();
    const TimeMode mode = timeModeFor(wanted, m_info.rate, m_outputRate);
    TimePipeline &active = *m_pipelines[std::size_t(m_activePipeline)];

    if (generation != m_renderedGeneration) {
        const std::int64_t frame = m_seekFrame.load();
        // Frames before the target prime the stretcher; when only copying they
        // cost a little decoding and nothing else.
        if (mode == TimeMode::Bypass)
            m_reader->seek(frame);
        else
            m_reader->seekWithPreroll(frame, 8192);
        rearmSyncs(frame);
        active.start(mode, wanted, m_reader->writeIndex(), *m_reader, *this);
        m_renderedGeneration = generation;
        m_renderEnded = false;
        m_switchAt = -1;
        // Fade in after a seek, but not at the very start: untouched audio stays
        // bit for bit what the file holds.
        m_fadeIn = m_producedAny ? m_outputRate / 200 : 0;
        if (m_ring)
            m_ring->endAt.store(-1);
        return;
    }
    if (mode == active.mode()) {
        active.update(wanted);
        m_switchAt = -1;
        return;
    }
    if (m_switchAt >= 0 && active.heardIndex() < m_switchAt - 0.5)
        return; // the old processing plays on up to the seam
    m_switchAt = -1;
    // Another kind of processing: run the old one a little longer and crossfade
    // into the new one, which starts exactly where the old one is heard.
    const int ch = m_info.channels;
    const int fade = int(m_tail.size()) / ch;
    const double heard = active.heardIndex();
    const int tail = active.render(m_tail.data(), fade, *m_reader, *this);
    TimePipeline &next = *m_pipelines[std::size_t(1 - m_activePipeline)];
    next.start(mode, wanted, std::llround(heard), *m_reader, *this);
    const int head = next.render(m_head.data(), fade, *m_reader, *this);
    for (int i = 0; i < head; ++i) {
        const float w = 0.5f - 0.5f * float(std::cos(std::numbers::pi * (i + 0.5) / fade));
        for (int c = 0; c < ch; ++c) {
            const std::size_t k = std::size_t(i) * ch + c;
            const float old = i < tail ? m_tail[k] : 0.0f;
            m_head[k] = old * (1.0f - w) + m_head[k] * w;
        }
    }
    m_pendingHead = head;
    m_activePipeline = 1 - m_activePipeline;
}

int TempoStream::renderBlock(float *out, int frames, BlockInfo &info)
{
    info = {};
    if (!m_valid || frames <= 0)
        return 0;
    processControls();
    TimePipeline &active = *m_pipelines[std::size_t(m_activePipeline)];
    const int ch = m_info.channels;
    const bool stretching = active.mode() == TimeMode::Stretch || active.mode() == TimeMode::Shift;
    m_reader->setSeamFrames(stretching ? m_longSeam : m_shortSeam);

    info.generation = m_renderedGeneration;
    info.framesPerOutput = active.inputPerOutput();
    int produced = 0;
    if (m_pendingHead > 0) {
        // The crossfade rendered already stands for output that started before
        // the pipeline's current heard index.
        const int n = std::min(m_pendingHead, frames);
        std::copy(m_head.begin(), m_head.begin() + std::ptrdiff_t(n) * ch, out);
        info.sourceFrame = m_reader->sourceFrameAt(active.heardIndex() - n * active.inputPerOutput());
        std::copy(m_head.begin() + std::ptrdiff_t(n) * ch, m_head.begin() + std::ptrdiff_t(m_pendingHead) * ch,
                  m_head.begin());
        m_pendingHead -= n;
        produced = n;
    } else {
        info.sourceFrame = m_reader->sourceFrameAt(active.heardIndex());
    }
    if (m_switchAt >= 0 && produced == 0) {
        // Stop this block where the seam is heard, so the switch lands on it.
        const double left = (m_switchAt - active.heardIndex()) / active.inputPerOutput();
        frames = std::clamp(int(std::llround(left)), 1, frames);
    }
    if (produced < frames)
        produced += active.render(out + std::size_t(produced) * ch, frames - produced, *m_reader, *this);
    if (produced < frames && m_reader->ended())
        m_renderEnded = true;
    m_renderEndedFlag.store(m_renderEnded, std::memory_order_relaxed);

    for (int i = 0; i < produced && m_fadeIn > 0; ++i, --m_fadeIn) {
        const float total = float(m_outputRate / 200);
        const float g = 1.0f - float(m_fadeIn) / std::max(1.0f, total);
        for (int c = 0; c < ch; ++c)
            out[std::size_t(i) * ch + c] *= g;
    }
    m_chain.run(out, produced);

    const float volume = attribute(Attribute::Volume);
    if (volume != 1.0f || m_volumeNow != 1.0f) {
        for (int i = 0; i < produced; ++i) {
            const float g = m_volumeNow + (volume - m_volumeNow) * float(i + 1) / float(produced);
            for (int c = 0; c < ch; ++c)
                out[std::size_t(i) * ch + c] *= g;
        }
        m_volumeNow = volume;
    }
    info.frames = produced;
    m_producedAny = m_producedAny || produced > 0;
    m_decodePosition.store(m_reader->sourceFrameAt(active.heardIndex()), std::memory_order_relaxed);
    return produced;
}

int TempoStream::read(std::int16_t *dst, int bytes)
{
    if (!m_valid)
        return -1;
    const int ch = m_info.channels;
    const int frames = bytes / (ch * 2);
    float block[1024 * kMaxChannels];
    int done = 0;
    while (done < frames) {
        BlockInfo info;
        const int n = renderBlock(block, std::min(1024, frames - done), info);
        for (int i = 0; i < n * ch; ++i)
            dst[std::size_t(done) * ch + i] = toPcm16(block[i]);
        m_monitor.publish(block, n);
        done += n;
        if (n == 0) {
            // The end: end syncs may move the stream on (a loop over the end).
            const std::int64_t generation = m_generation.load();
            fireEndSyncs();
            if (m_generation.load() == generation)
                break;
        }
    }
    m_chain.collectRetired();
    return done * ch * 2;
}

int TempoStream::recentOutput(std::int16_t *dst, int bytes) const
{
    if (!m_valid)
        return -1;
    const int ch = m_info.channels;
    return m_monitor.copyRecent(dst, bytes / (ch * 2)) * ch * 2;
}

bool TempoStream::fft512(float *magnitudes256) const
{
    return m_spectrum.magnitudes(m_monitor, magnitudes256);
}

} // namespace loopdeck::audio
