#include "audio/engine/AudioEngine.h"

#include "audio/engine/PlayRing.h"
#include "audio/engine/Realtime.h"
#include "audio/engine/TempoStream.h"

#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

#include <pthread.h>
#include <sched.h>

namespace loopdeck::audio {

namespace {

constexpr int kFeedBlock = 256;

int paCallback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
               PaStreamCallbackFlags flags, void *user)
{
    auto *engine = static_cast<AudioEngine *>(user);
    if (flags != 0)
        engine->noteDeviceStatus(flags);
    engine->pullOutput(static_cast<float *>(output), int(frames));
    return paContinue;
}

constexpr int kRenderPriority = 10;  // below PortAudio's output thread

// SCHED_FIFO for the calling thread; false where the system refuses it.
bool becomeRealtime(int priority)
{
    sched_param param{};
    param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

// The device's buffer in seconds and how far the feeder renders ahead, per
// latency choice. The server (or the card) holds the device's buffer; the
// feeder's lead covers the render thread being late.
struct LatencyPlan
{
    double deviceSeconds;
    int aheadMilliseconds;
};

LatencyPlan latencyPlan(AudioEngine::Latency latency)
{
    switch (latency) {
    case AudioEngine::Latency::Low:
        return {0.010, 30};
    case AudioEngine::Latency::Normal:
        break;
    case AudioEngine::Latency::Safe:
        return {0.200, 250};
    }
    return {0.050, 60};
}

} // namespace

std::unique_ptr<AudioEngine> AudioEngine::create(const Options &options, std::string *error)
{
    std::unique_ptr<AudioEngine> engine(new AudioEngine(options));
    // A device that does not open is a failure the user must hear about, never
    // a silent player that claims to play; the silent output is only ever chosen.
    engine->m_output = options.output == Output::Device && options.clock == Clock::RealTime ? Output::Device
                                                                                             : Output::Null;
    if (options.clock == Clock::RealTime) {
        // The render thread asks for real-time scheduling as a desktop player's
        // audio threads do (allowed by RLIMIT_RTPRIO, or to root); the answer
        // is known before the device opens, which needs it to size its buffer.
        std::promise<bool> realtime;
        std::future<bool> granted = realtime.get_future();
        engine->m_feeder = std::thread([e = engine.get(), &realtime] {
            // Named for the system's tools (top -H, the benchmarks).
            pthread_setname_np(pthread_self(), "loopdeck-render");
            realtime.set_value(e->m_output == Output::Device && becomeRealtime(kRenderPriority));
            e->feederLoop();
        });
        engine->m_realtime = granted.get();
        if (engine->m_output == Output::Null)
            engine->startNullOutput();
        else if (!engine->openDevice(error))
            return nullptr;
    }
    return engine;
}

AudioEngine::AudioEngine(const Options &options)
    : m_options(options)
    , m_aheadMilliseconds(options.bufferMilliseconds)
    , m_mixScratch(std::size_t(kFeedBlock) * kMaxChannels)
    , m_nullBuffer(std::size_t(std::max(64, options.periodFrames)) * kOutputChannels)
{
}

AudioEngine::~AudioEngine()
{
    m_quit.store(true);
    wake();
    closeDevice();
    if (m_nullThread.joinable())
        m_nullThread.join();
    if (m_feeder.joinable())
        m_feeder.join();
}

bool AudioEngine::openDevice(std::string *error)
{
    if (const PaError e = Pa_Initialize(); e != paNoError) {
        setError(error, Pa_GetErrorText(e));
        return false;
    }
    m_paInitialised = true;
    const PaDeviceIndex device = m_options.device >= 0 ? PaDeviceIndex(m_options.device) : Pa_GetDefaultOutputDevice();
    if (device == paNoDevice || device >= Pa_GetDeviceCount()) {
        setError(error, "no sound output device was found (is the sound server running?)");
        return false;
    }
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    LatencyPlan plan = latencyPlan(m_options.latency);
    // Without real-time scheduling a busy machine can keep the render thread
    // waiting a whole time slice or more: render further ahead instead.
    if (!m_realtime)
        plan.aheadMilliseconds = std::max(plan.aheadMilliseconds, 150);
    m_aheadMilliseconds.store(plan.aheadMilliseconds, std::memory_order_relaxed);
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = kOutputChannels;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = std::max(plan.deviceSeconds, info ? info->defaultLowOutputLatency : 0.0);
    PaStream *stream = nullptr;
    const std::string name = info && info->name ? info->name : "the sound device";
    if (const PaError e = Pa_OpenStream(&stream, nullptr, &out, m_options.rate, unsigned(m_options.periodFrames),
                                        paNoFlag, &paCallback, this);
        e != paNoError) {
        setError(error, name + ": " + Pa_GetErrorText(e));
        return false;
    }
    // PortAudio's ALSA thread takes real-time scheduling where it is allowed.
    if (const PaHostApiInfo *api = Pa_GetHostApiInfo(info ? info->hostApi : -1); api && api->type == paALSA)
        PaAlsa_EnableRealtimeScheduling(stream, 1);
    // Before the callback runs: it reads the latency.
    if (const PaStreamInfo *si = Pa_GetStreamInfo(stream))
        m_latencyFrames = int(std::lround(si->outputLatency * m_options.rate));
    if (const PaError e = Pa_StartStream(stream); e != paNoError) {
        setError(error, name + ": " + Pa_GetErrorText(e));
        Pa_CloseStream(stream);
        return false;
    }
    m_paStream = stream;
    m_deviceName = name;
    return true;
}


void AudioEngine::closeDevice()
{
    if (m_paStream) {
        // Abort, not stop: a lost device has nothing to drain, and stopping
        // would wait for it.
        Pa_AbortStream(static_cast<PaStream *>(m_paStream));
        Pa_CloseStream(static_cast<PaStream *>(m_paStream));
        m_paStream = nullptr;
    }
    if (m_paInitialised) {
        Pa_Terminate();
        m_paInitialised = false;
    }
}

bool AudioEngine::checkDevice(std::chrono::steady_clock::time_point now)
{
    if (m_output != Output::Device || m_deviceLost || !m_paStream)
        return false;
    const std::uint64_t epoch = m_outputEpoch.load(std::memory_order_relaxed);
    if (epoch != m_seenEpoch || m_seenAt == std::chrono::steady_clock::time_point{}) {
        m_seenEpoch = epoch;
        m_seenAt = now;
    }
    auto *stream = static_cast<PaStream *>(m_paStream);
    if (Pa_IsStreamActive(stream) != 1) {
        m_lostReason = "its stream ended";
        // The host's own words (ALSA's, the server plugin's) when it left any.
        if (const PaHostErrorInfo *host = Pa_GetLastHostErrorInfo(); host && host->errorText && *host->errorText)
            m_lostReason += std::string(": ") + host->errorText;
    }
    else if (now - m_seenAt >= kLostAfter)
        m_lostReason = "it takes no more sound";
    else
        return false;
    m_deviceLost = true;
    return true;
}

bool AudioEngine::reopenDevice(std::string *error)
{
    if (m_output != Output::Device)
        return true;
    closeDevice();
    if (!openDevice(error)) {
        closeDevice();
        m_deviceLost = true;
        if (error)
            m_lostReason = *error;
        return false;
    }
    m_deviceLost = false;
    m_lostReason.clear();
    m_seenAt = {};
    return true;
}

void AudioEngine::noteDeviceStatus(unsigned long paStatusFlags)
{
    if (paStatusFlags & paOutputUnderflow)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
}

void AudioEngine::startNullOutput()
{
    m_deviceName = "null";
    m_nullThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "loopdeck-output");
        using clock = std::chrono::steady_clock;
        const int period = std::max(64, m_options.periodFrames);
        const auto periodDuration = std::chrono::duration<double>(double(period) / m_options.rate);
        const auto start = clock::now();
        // Absolute deadlines: a late wake-up does not shift every later period.
        for (std::int64_t k = 1; !m_quit.load(); ++k) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<clock::duration>(periodDuration * double(k)));
            pullOutput(m_nullBuffer.data(), period);
        }
    });
}

void AudioEngine::wake()
{
    {
        // Kept until the feeder looks, so a wake just before it waits is not lost.
        const std::lock_guard lock(m_wakeMutex);
        m_wakeRequested = true;
    }
    m_wakeCondition.notify_all();
}

void AudioEngine::attach(TempoStream *stream)
{
    for (auto &slot : m_streams)
        if (slot.load() == stream)
            return;
    for (auto &slot : m_streams) {
        TempoStream *expected = nullptr;
        if (slot.compare_exchange_strong(expected, stream))
            return;
    }
}

void AudioEngine::detach(TempoStream *stream)
{
    bool found = false;
    for (auto &slot : m_streams) {
        TempoStream *expected = stream;
        found |= slot.compare_exchange_strong(expected, nullptr);
    }
    if (!found || m_options.clock == Clock::Manual)
        return;
    // The feeder and the output count up once as a pass begins and once as it
    // ends, so an odd count is a pass under way that may have taken the stream
    // before its slot was emptied; a pass begun after that finds the slot empty.
    // Wait for exactly those passes to end, however long they take: giving up
    // would free the stream under them. Both are bounded: the output never
    // blocks, and the stream interrupted its source's waits before coming here.
    // A stalled device that calls back no more has no pass under way.
    const std::uint64_t feeder = m_feederEpoch.load();
    const std::uint64_t output = m_outputEpoch.load();
    while (((feeder & 1) != 0 && m_feederEpoch.load() == feeder)
           || ((output & 1) != 0 && m_outputEpoch.load() == output))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void AudioEngine::feederLoop()
{
    while (!m_quit.load()) {
        m_feederEpoch.fetch_add(1);
        const bool playing = feedOnce();
        m_feederEpoch.fetch_add(1);
        // While nothing plays there is nothing to render: the feeder sleeps until
        // a stream is played, moved or let go, instead of looking 250 times a
        // second (the long timeout only bounds a wake that was never sent).
        std::unique_lock lock(m_wakeMutex);
        m_wakeCondition.wait_for(lock, playing ? std::chrono::milliseconds(4) : std::chrono::milliseconds(1000),
                                 [this] { return m_wakeRequested || m_quit.load(); });
        m_wakeRequested = false;
    }
}

bool AudioEngine::feedOnce()
{
    bool playing = false;
    for (auto &slot : m_streams)
        if (TempoStream *s = slot.load(std::memory_order_acquire))
            playing |= feed(*s);
    return playing;
}

bool AudioEngine::feed(TempoStream &stream)
{
    if (ActiveState(stream.m_state.load()) != ActiveState::Playing)
        return false;
    TempoStream::PlayRing &ring = *stream.m_ring;
    const int ch = ring.channels;
    const auto ahead = std::size_t(m_options.rate) * std::size_t(m_aheadMilliseconds.load(std::memory_order_relaxed)) / 1000;
    while (ring.audio.readAvailable() / std::size_t(ch) < ahead && ring.blocks.writeSpace() > 0
           && ring.audio.writeSpace() >= std::size_t(kFeedBlock * ch) && stream.needsRender()) {
        TempoStream::BlockInfo info;
        const int n = stream.renderBlock(m_mixScratch.data(), kFeedBlock, info);
        if (n > 0) {
            ring.audio.push(m_mixScratch.data(), std::size_t(n) * ch);
            ring.blocks.push(info);
            ring.written += n;
        }
        if (stream.renderEnded()) {
            ring.endAt.store(ring.written);
            break;
        }
    }
    stream.m_chain.collectRetired();
    stream.m_click.collectRetired();

    // The end has been heard: the end syncs decide what happens next.
    const std::int64_t endAt = ring.endAt.load();
    if (endAt >= 0 && stream.renderEnded() && ring.consumedTotal.load() >= endAt) {
        ring.endAt.store(-1);
        const std::int64_t generation = stream.m_generation.load();
        stream.fireEndSyncs();
        if (stream.m_generation.load() == generation) {
            int expected = int(ActiveState::Playing);
            stream.m_state.compare_exchange_strong(expected, int(ActiveState::Stopped));
        }
    }
    return true;
}

void AudioEngine::pullOutput(float *stereo, int frames)
{
    RealtimeScope realtime;
    m_outputEpoch.fetch_add(1);
    std::fill(stereo, stereo + std::size_t(frames) * kOutputChannels, 0.0f);
    for (auto &slot : m_streams)
        if (TempoStream *s = slot.load())
            consume(*s, stereo, frames);
    m_outputEpoch.fetch_add(1);
}

void AudioEngine::consume(TempoStream &stream, float *stereo, int frames)
{
    const auto state = ActiveState(stream.m_state.load(std::memory_order_relaxed));
    if (state != ActiveState::Playing)
        return;
    TempoStream::PlayRing &ring = *stream.m_ring;
    const int ch = ring.channels;
    const std::int64_t generation = stream.m_generation.load(std::memory_order_acquire);
    const int fadeTotal = std::max(1, m_options.rate / 200);
    float frame[kMaxChannels];
    float mono[kMaxChannels * 64];
    int played = 0;
    int removed = 0;
    bool starved = false;

    for (int i = 0; i < frames;) {
        if (ring.currentLeft == 0) {
            if (!ring.blocks.pop(ring.current)) {
                starved = true;
                break;
            }
            ring.currentLeft = ring.current.frames;
            if (ring.current.generation == generation) {
                ring.historyHead = (ring.historyHead + 1) % int(ring.history.size());
                ring.history[std::size_t(ring.historyHead)] = {ring.consumed, ring.current.sourceFrame,
                                                               ring.current.framesPerOutput, generation};
            }
            continue;
        }
        const bool stale = ring.current.generation != generation;
        if (stale && ring.fadeOutLeft == 0) {
            // Nothing left to fade: drop the stale block at once.
            ring.audio.skip(std::size_t(ring.currentLeft) * ch);
            removed += ring.currentLeft;
            ring.currentLeft = 0;
            continue;
        }
        ring.audio.pop(frame, std::size_t(ch));
        --ring.currentLeft;
        ++removed;
        float gain = 1.0f;
        if (stale)
            gain = float(--ring.fadeOutLeft) / float(fadeTotal);
        else
            ring.fadeOutLeft = fadeTotal; // a later seek fades this audio out first
        float left = 0, right = 0;
        if (ch == 1) {
            left = right = frame[0];
        } else {
            for (int c = 0; c < ch; ++c)
                (c % 2 == 0 ? left : right) += frame[c];
            const float scale = 2.0f / float(ch - ch % 2);
            left *= scale;
            right *= scale;
        }
        stereo[std::size_t(i) * 2] += left * gain;
        stereo[std::size_t(i) * 2 + 1] += right * gain;
        if (!stale) {
            const int k = played % 64;
            std::copy(frame, frame + ch, mono + std::size_t(k) * ch);
            if (k == 63)
                stream.m_monitor.publish(mono, 64);
            ++played;
        }
        ++ring.consumed;
        ++i;
    }
    if (played % 64)
        stream.m_monitor.publish(mono, played % 64);
    ring.consumedTotal.fetch_add(removed, std::memory_order_release);
    ring.starved.store(starved && stream.needsRenderRelaxed(), std::memory_order_relaxed);

    // The frame now leaving the device was taken latency frames ago.
    const std::int64_t heardAt = ring.consumed - m_latencyFrames;
    for (int k = 0; k < int(ring.history.size()); ++k) {
        const auto &h = ring.history[std::size_t((ring.historyHead - k + int(ring.history.size())) % int(ring.history.size()))];
        if (h.generation != generation)
            break;
        if (h.at <= heardAt || k == int(ring.history.size()) - 1) {
            ring.heardFrame.store(h.sourceFrame + double(std::max<std::int64_t>(0, heardAt - h.at)) * h.rate,
                                  std::memory_order_relaxed);
            ring.heardGeneration.store(generation, std::memory_order_release);
            break;
        }
    }
}

} // namespace loopdeck::audio
