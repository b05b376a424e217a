#include "audio/engine/TempoStream.h"

#include "audio/engine/PlayRing.h"
#include "audio/engine/Realtime.h"

#include <algorithm>
#include <cmath>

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
    , m_click(m_outputRate)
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
    m_held.assign(std::size_t(kMostBlockFrames) * ch, 0.0f);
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

void TempoStream::countIn(int beats, int beatsPerBar, double beatSeconds)
{
    if (!m_valid || beats <= 0 || !(beatSeconds > 0) || !std::isfinite(beatSeconds))
        return;
    m_countInBeats.store(beats, std::memory_order_relaxed);
    m_countInBar.store(beatsPerBar, std::memory_order_relaxed);
    m_countInBeatSeconds.store(beatSeconds, std::memory_order_relaxed);
    if (t_syncStream == this)
        m_countInAtSeam = true;
    else
        m_countInRequest.fetch_add(1, std::memory_order_release);
}

std::optional<std::int64_t> TempoStream::fireSyncsAt(std::int64_t frame)
{
    m_syncJump.reset();
    m_countInAtSeam = false;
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
    if (m_countInAtSeam && m_syncJump)
        m_countInAt = double(seam);
    m_countInAtSeam = false;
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

} // namespace loopdeck::audio
