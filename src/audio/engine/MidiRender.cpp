#include "audio/engine/MidiRender.h"

#include "audio/engine/MidiSoundfont.h"
#include "audio/engine/MidiSynth.h"
#include "audio/engine/PeakLimiter.h"
#include "common/PositionalIo.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace loopdeck::audio {

namespace {

constexpr int kChannels = 2;
constexpr int kChunkFrames = 1 << 16;
constexpr int kBlock = 64;    // FluidSynth's internal block
constexpr int kStep = 4096;   // frames rendered between two publications

// The level of the render: FluidSynth's own level sits about 6.5 dB below
// that of recordings; the limiter looks 3 ms ahead and lets go over 80 ms, so
// the loudest chords of a dense piece are turned down, not clipped.
constexpr float kMakeUpGain = 2.1f;          // +6.4 dB
constexpr float kCeiling = 0.832f;           // -1.6 dBFS: the peaks between samples stay below -1 dBFS
constexpr int kLimiterLookAhead = 132;       // 3 ms
constexpr int kLimiterRelease = 3528;        // 80 ms

std::mutex g_spillMutex;
std::string g_spillFolder;

std::int16_t toPcm16(float v)
{
    const float scaled = std::nearbyint(v * 32768.0f);
    return std::int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

// sysexIndex: the system exclusive messages sent so far, which names the body
// of the next one.
void send(fluid_synth_t *synth, const MidiSong &song, const MidiEvent &ev, std::size_t &sysexIndex)
{
    const int channel = ev.status & 0x0F;
    switch (ev.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, ev.data1); break;
    case 0x90: fluid_synth_noteon(synth, channel, ev.data1, ev.data2); break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, ev.data1, ev.data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, ev.data1, ev.data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, ev.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, ev.data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, ev.data1 | ev.data2 << 7); break;
    case 0xF0:
        if (sysexIndex < song.sysex.size()) {
            const MidiSysex body = song.sysex[sysexIndex++];
            if (body.length > 0)
                fluid_synth_sysex(synth, reinterpret_cast<const char *>(song.sysexData.data() + body.offset),
                                  int(body.length), nullptr, nullptr, nullptr, 0);
        }
        break;
    default: break;
    }
}

} // namespace

void setMidiSpillFolder(const std::string &folder)
{
    std::lock_guard lock(g_spillMutex);
    g_spillFolder = folder;
    while (g_spillFolder.size() > 1 && g_spillFolder.back() == '/')
        g_spillFolder.pop_back();
}

std::string midiSpillFolder()
{
    std::lock_guard lock(g_spillMutex);
    if (!g_spillFolder.empty())
        return g_spillFolder;
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

MidiRender::MidiRender(std::shared_ptr<const MidiSong> song, std::string fontPath, std::string spillFolder,
                       std::int64_t memoryFrames)
    : m_song(std::move(song))
    , m_fontPath(std::move(fontPath))
    , m_spillFolder(std::move(spillFolder))
    , m_total(m_song->endFrame + kDecayTailFrames)
    , m_memoryFrames(std::max<std::int64_t>(kChunkFrames, memoryFrames / kChunkFrames * kChunkFrames))
{
    const std::int64_t chunks = (std::min(m_total, m_memoryFrames) + kChunkFrames - 1) / kChunkFrames;
    m_chunks.resize(std::size_t(chunks));
    if (m_fontPath.empty()) {
        m_silent.store(true);
        m_rendered.store(m_total);
    }
}

MidiRender::~MidiRender()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_spillFd >= 0)
        ::close(m_spillFd);
}

void MidiRender::start()
{
    std::call_once(m_started, [this] {
        if (!m_silent.load())
            m_thread = std::thread([this] { run(); });
    });
}

void MidiRender::publish(std::int64_t rendered, bool failed)
{
    {
        std::lock_guard lock(m_mutex);
        m_rendered.store(rendered, std::memory_order_release);
        m_failed = m_failed || failed;
    }
    m_progress.notify_all();
}

int MidiRender::read(std::int64_t first, std::int16_t *dst, int count, const std::atomic<bool> *interrupt)
{
    if (first < 0 || count <= 0 || first >= m_total)
        return 0;
    const int frames = int(std::min<std::int64_t>(count, m_total - first));
    const std::int64_t need = first + frames;
    start();
    if (m_silent.load()) {
        std::memset(dst, 0, std::size_t(frames) * kChannels * sizeof(std::int16_t));
        return frames;
    }
    {
        std::unique_lock lock(m_mutex);
        const auto ready = [&] { return m_rendered.load(std::memory_order_acquire) >= need || m_failed; };
        // The interrupt flag belongs to the reader and is set without this
        // render's lock, so the wait looks at it every few milliseconds.
        while (!m_progress.wait_for(lock, std::chrono::milliseconds(5), ready))
            if (interrupt && interrupt->load())
                return -1;
        if (m_rendered.load(std::memory_order_acquire) < need)
            return -1;
    }
    // A font that failed to load leaves the render silent from the start.
    if (m_silent.load()) {
        std::memset(dst, 0, std::size_t(frames) * kChannels * sizeof(std::int16_t));
        return frames;
    }
    return load(first, dst, frames) ? frames : -1;
}

bool MidiRender::store(std::int64_t first, const std::int16_t *samples, int frames)
{
    while (frames > 0) {
        const std::int64_t chunk = first / kChunkFrames;
        const int offset = int(first % kChunkFrames);
        const int n = std::min(frames, kChunkFrames - offset);
        if (first < m_memoryFrames) {
            auto &block = m_chunks[std::size_t(chunk)];
            if (!block)
                block = std::make_unique<std::int16_t[]>(std::size_t(kChunkFrames) * kChannels);
            std::memcpy(block.get() + std::size_t(offset) * kChannels, samples, std::size_t(n) * kChannels * 2);
        } else {
            if (m_spillFd < 0) {
                // The cache folder, else the system's temporary folder.
                const char *tmp = std::getenv("TMPDIR");
                for (const std::string &folder : {m_spillFolder, std::string(tmp && *tmp ? tmp : "/tmp")}) {
                    std::string name = folder + "/.midi-render-XXXXXX";
                    m_spillFd = ::mkstemp(name.data());
                    if (m_spillFd >= 0) {
                        ::unlink(name.c_str()); // gone with the last descriptor, also after a crash
                        break;
                    }
                }
                if (m_spillFd < 0)
                    return false;
            }
            if (!writeFullyAt(m_spillFd, samples, std::size_t(n) * kChannels * 2,
                              (first - m_memoryFrames) * kChannels * 2))
                return false;
        }
        samples += std::size_t(n) * kChannels;
        first += n;
        frames -= n;
    }
    return true;
}

bool MidiRender::load(std::int64_t first, std::int16_t *dst, int frames) const
{
    while (frames > 0) {
        const int offset = int(first % kChunkFrames);
        int n = std::min(frames, kChunkFrames - offset);
        if (first < m_memoryFrames) {
            const auto &block = m_chunks[std::size_t(first / kChunkFrames)];
            std::memcpy(dst, block.get() + std::size_t(offset) * kChannels, std::size_t(n) * kChannels * 2);
        } else {
            n = frames;
            if (!readFullyAt(m_spillFd, dst, std::size_t(n) * kChannels * 2, (first - m_memoryFrames) * kChannels * 2))
                return false;
        }
        dst += std::size_t(n) * kChannels;
        first += n;
        frames -= n;
    }
    return true;
}

// position counts the synthesizer's frames; the limiter gives each frame back
// kLimiterLookAhead frames later, so what it gives back is stored that much
// earlier, and the render runs that much past the end to give back the last.
bool MidiRender::renderInto(void *synthHandle, PeakLimiter &limiter, std::int64_t &position, std::int64_t target)
{
    auto *synth = static_cast<fluid_synth_t *>(synthHandle);
    float left[kStep];
    float right[kStep];
    std::int16_t pcm[kStep * kChannels];
    const std::int64_t delay = limiter.lookAhead();
    target = std::min(target, m_total + delay);
    while (position < target) {
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        const int n = int(std::min<std::int64_t>(kStep, target - position));
        fluid_synth_write_float(synth, n, left, 0, 1, right, 0, 1);
        limiter.process(left, right, n);
        // Frames given back before the render's first are the delay's silence.
        const int skip = int(std::clamp<std::int64_t>(delay - position, 0, n));
        const std::int64_t first = position - delay + skip;
        const int count = int(std::clamp<std::int64_t>(m_total - first, 0, n - skip));
        for (int i = 0; i < count; ++i) {
            pcm[2 * i] = toPcm16(left[skip + i]);
            pcm[2 * i + 1] = toPcm16(right[skip + i]);
        }
        if (count > 0 && !store(first, pcm, count)) {
            publish(first, true);
            return false;
        }
        position += n;
        if (count > 0)
            publish(first + count, false);
    }
    return true;
}

void MidiRender::run()
{
    const std::unique_ptr<MidiSynth> synth = takeMidiSynth(m_fontPath);
    if (!synth) {
        reportSoundfontFailure(m_fontPath);
        m_silent.store(true);
        publish(m_total, false);
        return;
    }
    PeakLimiter limiter(kMakeUpGain, kCeiling, kLimiterLookAhead, kLimiterRelease);
    std::int64_t position = 0;
    std::size_t sysexIndex = 0;
    for (const MidiEvent &ev : m_song->events) {
        // The block boundary nearest the event's frame.
        const std::int64_t at = (std::int64_t(ev.frame) + kBlock / 2) / kBlock * kBlock;
        if (!renderInto(synth->get(), limiter, position, at))
            return;
        if (position >= m_total || m_stop.load(std::memory_order_relaxed))
            break;
        send(synth->get(), *m_song, ev, sysexIndex);
    }
    // Notes still held at the end of the song (its last event, the end of its
    // last track included) sound up to it, are released at the first block
    // boundary from there and ring out in the tail.
    if (!renderInto(synth->get(), limiter, position, (m_song->endFrame + kBlock - 1) / kBlock * kBlock))
        return;
    if (position < m_total) {
        for (int channel = 0; channel < 16; ++channel) {
            fluid_synth_cc(synth->get(), channel, 64, 0);
            fluid_synth_all_notes_off(synth->get(), channel);
        }
    }
    renderInto(synth->get(), limiter, position, m_total + limiter.lookAhead());
}

std::shared_ptr<MidiRender> sharedMidiRender(const std::string &key,
                                             const std::function<std::shared_ptr<MidiRender>()> &make)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<MidiRender>> live;
    std::lock_guard lock(mutex);
    for (auto it = live.begin(); it != live.end();)
        it = it->second.expired() ? live.erase(it) : std::next(it);
    if (auto it = live.find(key); it != live.end()) {
        if (auto render = it->second.lock())
            return render;
    }
    auto render = make();
    if (render)
        live[key] = render;
    return render;
}

} // namespace loopdeck::audio
