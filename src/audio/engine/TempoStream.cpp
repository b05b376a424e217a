#include "audio/engine/TempoStream.h"

#include "audio/engine/AudioEngine.h"
#include "audio/engine/PlayRing.h"
#include "audio/engine/Realtime.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace loopdeck::audio {

namespace {

// The stream whose sync callback is running on this thread: setPosition made
// from inside it is a seamless jump, not a seek.
thread_local TempoStream *t_syncStream = nullptr;

constexpr int kMaxChannels = 8;

float clampUnit(float v) { return std::clamp(v, -1.0f, 32767.0f / 32768.0f); }

std::int16_t toPcm(float v)
{
    return std::int16_t(std::lrint(clampUnit(v) * 32768.0f));
}

int attributeIndex(Attribute a) { return int(a); }

} // namespace

TempoStream::TempoStream(std::unique_ptr<DecodeStream> source, AudioEngine *engine)
    : m_source(source ? std::move(source) : makeNullStream())
    , m_engine(engine)
    , m_valid(m_source->isValid() && m_source->info().channels > 0 && m_source->info().channels <= kMaxChannels)
    , m_info(m_valid ? m_source->info() : ChannelInfo{})
    , m_length(m_valid ? m_source->length() : 0)
    , m_outputRate(engine ? engine->rate() : m_info.rate)
    , m_bytesPerFrame(std::max(1, m_info.bytesPerFrame()))
{
    for (auto &a : m_attributes)
        a.store(0.0f);
    m_attributes[std::size_t(attributeIndex(Attribute::Volume))].store(1.0f);
    m_attributes[std::size_t(attributeIndex(Attribute::Freq))].store(float(m_info.rate));
    m_attributes[std::size_t(attributeIndex(Attribute::TempoFreq))].store(float(m_info.rate));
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
    m_dspScratch.assign(std::size_t(4096) * ch, 0);
    m_recent = std::make_unique<std::atomic<std::int16_t>[]>(std::size_t(kRecentFrames) * ch);
    m_renderChain = new Chain();
    if (m_engine) {
        const int capacity = std::max(8192, m_outputRate * 2 * 100 / 1000 + 4096);
        m_ring = std::make_unique<PlayRing>(ch, capacity);
    }
}

TempoStream::~TempoStream()
{
    if (m_engine)
        m_engine->detach(this);
    delete m_posted.exchange(nullptr);
    delete m_renderChain;
    collectRetired();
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
    double pitch = std::pow(2.0, double(attribute(Attribute::TempoPitch)) / 12.0);
    if (m_renderChain) {
        for (const ChainEntry &e : *m_renderChain) {
            if (e.effect && e.effect->type() == EffectType::PitchShift) {
                const auto &p = std::get<PitchShiftParams>(e.effect->activeParams());
                if (p.pitchShift > 0.0f && std::isfinite(p.pitchShift))
                    pitch *= double(p.pitchShift);
                pitch *= std::pow(2.0, std::clamp(double(p.semitones), -60.0, 60.0) / 12.0);
            }
        }
    }
    // Pitch factors very close to the speed are the same thing: keep resampling.
    TimeParams params{rate * tempo, rate * std::clamp(pitch, 1.0 / 16, 16.0)};
    if (std::abs(params.pitch - params.speed) < 1e-7)
        params.pitch = params.speed;
    return params;
}

// ---------------------------------------------------------------- syncs

namespace {

constexpr std::uint32_t kStateMask = 3;
constexpr std::uint32_t kCounterStep = 4;

std::uint32_t stateOf(std::uint32_t word) { return word & kStateMask; }
// The counter and a new state.
std::uint32_t withState(std::uint32_t word, std::uint32_t state) { return (word & ~kStateMask) | state; }

} // namespace

SyncHandle TempoStream::setSync(SyncType type, std::int64_t bytePosition, SyncCallback callback, void *user,
                                bool mixTime)
{
    if (!m_valid || !callback)
        return 0;
    for (std::size_t i = 0; i < m_syncs.size(); ++i) {
        SyncSlot &slot = m_syncs[i];
        std::uint32_t word = slot.word.load(std::memory_order_relaxed);
        if (stateOf(word) != SyncSlot::Free)
            continue;
        const std::uint32_t claimed = withState(word + kCounterStep, SyncSlot::Setting);
        if (!slot.word.compare_exchange_strong(word, claimed, std::memory_order_acquire))
            continue;
        // The handle names the slot and this registration (24 bits of the counter).
        const SyncHandle handle = ((claimed >> 2) << 8) | std::uint32_t(i + 1);
        // Release stores: none of them is seen before the claim above.
        slot.handle.store(handle, std::memory_order_release);
        slot.type.store(type, std::memory_order_release);
        slot.frame.store(std::max<std::int64_t>(0, bytePosition) / m_bytesPerFrame, std::memory_order_release);
        slot.callback.store(callback, std::memory_order_release);
        slot.user.store(user, std::memory_order_release);
        slot.mixTime.store(mixTime, std::memory_order_release);
        slot.word.store(withState(claimed, SyncSlot::Active), std::memory_order_release);
        return handle;
    }
    return 0;
}

bool TempoStream::removeSync(SyncHandle handle)
{
    const std::size_t index = (handle & 0xFF) - 1;
    if (handle == 0 || index >= m_syncs.size())
        return false;
    SyncSlot &slot = m_syncs[index];
    for (;;) {
        std::uint32_t word = slot.word.load(std::memory_order_acquire);
        if (slot.handle.load(std::memory_order_relaxed) != handle)
            return false;
        if (stateOf(word) == SyncSlot::Active) {
            if (slot.word.compare_exchange_weak(word, withState(word, SyncSlot::Free), std::memory_order_release))
                return true;
            continue;
        }
        if (stateOf(word) != SyncSlot::Moving || inRealtimeScope())
            return false;
        std::this_thread::yield(); // another thread is moving it: a few stores
    }
}

bool TempoStream::moveSync(SyncHandle handle, std::int64_t bytePosition)
{
    const std::size_t index = (handle & 0xFF) - 1;
    if (!m_valid || handle == 0 || index >= m_syncs.size())
        return false;
    SyncSlot &slot = m_syncs[index];
    for (;;) {
        std::uint32_t word = slot.word.load(std::memory_order_acquire);
        if (slot.handle.load(std::memory_order_relaxed) != handle)
            return false;
        if (stateOf(word) == SyncSlot::Active) {
            if (!slot.word.compare_exchange_weak(word, withState(word, SyncSlot::Moving), std::memory_order_acquire))
                continue;
            slot.frame.store(std::max<std::int64_t>(0, bytePosition) / m_bytesPerFrame, std::memory_order_release);
            slot.word.store(withState(word + kCounterStep, SyncSlot::Active), std::memory_order_release);
            return true;
        }
        if (stateOf(word) != SyncSlot::Moving)
            return false;
        if (inRealtimeScope())
            return true; // the other thread's move, made at the same instant, stands
        std::this_thread::yield();
    }
}

void TempoStream::refreshSync(SyncSlot &slot, std::int64_t frame)
{
    SyncSlot::Copy &seen = slot.seen;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint32_t word = slot.word.load(std::memory_order_acquire);
        if (word == seen.word)
            return;
        const std::uint32_t state = stateOf(word);
        if (state == SyncSlot::Free || state == SyncSlot::Setting) {
            seen = SyncSlot::Copy{};
            seen.word = word;
            slot.armed = false;
            return;
        }
        // Active, or being moved: a move changes only the frame, so a reading
        // during one has the registration's fields and the old or the new frame.
        SyncSlot::Copy read;
        read.word = word;
        read.active = true;
        // Acquire loads: the second load of the word cannot come before them.
        read.handle = slot.handle.load(std::memory_order_acquire);
        read.type = slot.type.load(std::memory_order_acquire);
        read.frame = slot.frame.load(std::memory_order_acquire);
        read.callback = slot.callback.load(std::memory_order_acquire);
        read.user = slot.user.load(std::memory_order_acquire);
        if (slot.word.load(std::memory_order_relaxed) != word)
            continue; // written meanwhile: read again
        // A new or moved sync: armed when it lies ahead of the read position.
        slot.armed = read.frame > frame;
        seen = read;
        return;
    }
    // Changed faster than it can be read: the copy stands (at the old position)
    // while it is still this slot's sync; the render thread never waits for a
    // writer. Anything else is left out until it can be read.
    if (seen.active && seen.handle != slot.handle.load(std::memory_order_acquire)) {
        seen.active = false;
        slot.armed = false;
    }
}

std::int64_t TempoStream::nextSyncFrame(std::int64_t frame)
{
    std::int64_t best = kNoSync;
    for (SyncSlot &slot : m_syncs) {
        refreshSync(slot, frame);
        const SyncSlot::Copy &seen = slot.seen;
        if (seen.active && seen.type == SyncType::Position && slot.armed && seen.frame > frame)
            best = std::min(best, seen.frame);
    }
    return best;
}

std::optional<std::int64_t> TempoStream::fireSyncsAt(std::int64_t frame)
{
    m_syncJump.reset();
    {
        RealtimeScope realtime;
        TempoStream *outer = t_syncStream;
        t_syncStream = this;
        for (SyncSlot &slot : m_syncs) {
            // A sync removed or moved since nextSyncFrame is seen as it is now; one
            // moved to exactly this frame still fires.
            refreshSync(slot, frame - 1);
            const SyncSlot::Copy &seen = slot.seen;
            if (!seen.active || seen.type != SyncType::Position || !slot.armed || seen.frame != frame)
                continue;
            slot.armed = false;
            seen.callback(seen.handle, *this, seen.user);
        }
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
    for (SyncSlot &slot : m_syncs) {
        refreshSync(slot, frame);
        slot.armed = slot.seen.active && slot.seen.frame > frame;
    }
}

void TempoStream::fireEndSyncs()
{
    for (SyncSlot &slot : m_syncs) {
        refreshSync(slot, m_length / m_bytesPerFrame);
        const SyncSlot::Copy &seen = slot.seen;
        if (!seen.active || seen.type != SyncType::End)
            continue;
        RealtimeScope realtime;
        seen.callback(seen.handle, *this, seen.user);
    }
}

// ---------------------------------------------------------------- effects

void TempoStream::postChain()
{
    auto *fresh = new Chain(m_uiChain);
    std::stable_sort(fresh->begin(), fresh->end(),
                     [](const ChainEntry &a, const ChainEntry &b) { return a.priority > b.priority; });
    delete m_posted.exchange(fresh, std::memory_order_acq_rel);
    collectRetired();
}

void TempoStream::collectRetired()
{
    Chain *old = nullptr;
    while (m_retired.pop(old))
        delete old;
}

void TempoStream::adoptChain()
{
    if (m_retired.writeSpace() == 0)
        return;
    if (Chain *fresh = m_posted.exchange(nullptr, std::memory_order_acq_rel)) {
        m_retired.push(m_renderChain);
        m_renderChain = fresh;
    }
}

EffectHandle TempoStream::setEffect(EffectType type, int priority)
{
    if (!m_valid)
        return 0;
    std::lock_guard lock(m_chainMutex);
    ChainEntry entry;
    entry.handle = m_nextHandle.fetch_add(1);
    entry.priority = priority;
    entry.effect = createEffect(type, m_outputRate, m_info.channels);
    m_uiChain.push_back(entry);
    postChain();
    return entry.handle;
}

bool TempoStream::removeEffect(EffectHandle handle)
{
    std::lock_guard lock(m_chainMutex);
    const auto it = std::find_if(m_uiChain.begin(), m_uiChain.end(),
                                 [&](const ChainEntry &e) { return e.handle == handle && e.effect; });
    if (handle == 0 || it == m_uiChain.end())
        return false;
    m_uiChain.erase(it);
    postChain();
    return true;
}

std::optional<EffectParams> TempoStream::effectParams(EffectHandle handle) const
{
    std::lock_guard lock(m_chainMutex);
    for (const ChainEntry &e : m_uiChain)
        if (e.handle == handle && e.effect)
            return e.effect->params();
    return std::nullopt;
}

bool TempoStream::setEffectParams(EffectHandle handle, const EffectParams &params)
{
    std::lock_guard lock(m_chainMutex);
    for (const ChainEntry &e : m_uiChain)
        if (e.handle == handle && e.effect)
            return e.effect->setParams(params);
    return false;
}

DspHandle TempoStream::setDsp(DspCallback callback, void *user, int priority)
{
    if (!m_valid || !callback)
        return 0;
    std::lock_guard lock(m_chainMutex);
    ChainEntry entry;
    entry.handle = m_nextHandle.fetch_add(1);
    entry.priority = priority;
    entry.dsp = callback;
    entry.user = user;
    m_uiChain.push_back(entry);
    postChain();
    return entry.handle;
}

bool TempoStream::removeDsp(DspHandle handle)
{
    std::lock_guard lock(m_chainMutex);
    const auto it = std::find_if(m_uiChain.begin(), m_uiChain.end(),
                                 [&](const ChainEntry &e) { return e.handle == handle && e.dsp; });
    if (handle == 0 || it == m_uiChain.end())
        return false;
    m_uiChain.erase(it);
    postChain();
    return true;
}

void TempoStream::runChain(float *frames, int count)
{
    const int ch = m_info.channels;
    for (const ChainEntry &e : *m_renderChain) {
        if (e.effect) {
            e.effect->process(frames, count);
            continue;
        }
        // Sample callbacks see 16-bit samples, as they are stored in the file.
        const int chunk = int(m_dspScratch.size()) / ch;
        for (int done = 0; done < count; done += chunk) {
            const int n = std::min(chunk, count - done);
            float *f = frames + std::size_t(done) * ch;
            for (int i = 0; i < n * ch; ++i)
                m_dspScratch[std::size_t(i)] = toPcm(f[i]);
            {
                RealtimeScope realtime;
                e.dsp(e.handle, m_dspScratch.data(), n * ch, ch, e.user);
            }
            for (int i = 0; i < n * ch; ++i)
                f[i] = float(m_dspScratch[std::size_t(i)]) * (1.0f / 32768.0f);
        }
    }
}

// ---------------------------------------------------------------- rendering

void TempoStream::processControls()
{
    adoptChain();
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
    runChain(out, produced);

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
            dst[std::size_t(done) * ch + i] = toPcm(block[i]);
        publishRecent(block, n);
        done += n;
        if (n == 0) {
            // The end: end syncs may move the stream on (a loop over the end).
            const std::int64_t generation = m_generation.load();
            TempoStream *outer = t_syncStream;
            fireEndSyncs();
            t_syncStream = outer;
            if (m_generation.load() == generation)
                break;
        }
    }
    collectRetired();
    return done * ch * 2;
}

void TempoStream::publishRecent(const float *frames, int count)
{
    const int ch = m_info.channels;
    std::int64_t write = m_recentWrite.load(std::memory_order_relaxed);
    float peakL = 0, peakR = 0;
    for (int i = 0; i < count; ++i, ++write) {
        const std::size_t slot = std::size_t(write % kRecentFrames) * ch;
        for (int c = 0; c < ch; ++c) {
            const float v = frames[std::size_t(i) * ch + c];
            m_recent[slot + c].store(toPcm(v), std::memory_order_relaxed);
            (c % 2 == 0 ? peakL : peakR) = std::max(c % 2 == 0 ? peakL : peakR, std::abs(v));
        }
    }
    if (ch == 1)
        peakR = peakL;
    m_recentWrite.store(write, std::memory_order_release);
    if (count > 0) {
        m_levelLeft.store(std::min(1.0f, peakL), std::memory_order_relaxed);
        m_levelRight.store(std::min(1.0f, peakR), std::memory_order_relaxed);
    }
}

int TempoStream::recentOutput(std::int16_t *dst, int bytes) const
{
    if (!m_valid)
        return -1;
    const int ch = m_info.channels;
    const int frames = std::min(bytes / (ch * 2), kRecentFrames);
    const std::int64_t end = m_recentWrite.load(std::memory_order_acquire);
    const std::int64_t start = std::max<std::int64_t>(0, end - frames);
    const int n = int(end - start);
    for (int i = 0; i < n; ++i) {
        const std::size_t slot = std::size_t((start + i) % kRecentFrames) * ch;
        for (int c = 0; c < ch; ++c)
            dst[std::size_t(i) * ch + c] = m_recent[slot + c].load(std::memory_order_relaxed);
    }
    return n * ch * 2;
}

bool TempoStream::fft512(float *magnitudes256) const
{
    constexpr int n = 512;
    const int ch = std::max(1, m_info.channels);
    std::vector<std::int16_t> pcm(std::size_t(n) * ch);
    const int got = recentOutput(pcm.data(), int(pcm.size()) * 2) / (ch * 2);
    if (got <= 0) {
        std::fill(magnitudes256, magnitudes256 + n / 2, 0.0f);
        return got == 0;
    }
    float *in = fftwf_alloc_real(n);
    fftwf_complex *spectrum = fftwf_alloc_complex(n / 2 + 1);
    static std::mutex planMutex; // FFTW's planner is not thread-safe
    fftwf_plan plan;
    {
        std::lock_guard lock(planMutex);
        plan = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
    }
    double windowSum = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        windowSum += w;
        float mixed = 0;
        if (i < got)
            for (int c = 0; c < ch; ++c)
                mixed += float(pcm[std::size_t(i) * ch + c]) / 32768.0f;
        in[i] = float(w) * mixed / float(ch);
    }
    fftwf_execute(plan);
    for (int k = 0; k < n / 2; ++k) {
        const double re = spectrum[k][0];
        const double im = spectrum[k][1];
        magnitudes256[k] = float(2.0 * std::sqrt(re * re + im * im) / windowSum);
    }
    {
        std::lock_guard lock(planMutex);
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(spectrum);
    return true;
}

std::pair<float, float> TempoStream::levels() const
{
    return {m_levelLeft.load(std::memory_order_relaxed), m_levelRight.load(std::memory_order_relaxed)};
}

} // namespace loopdeck::audio
