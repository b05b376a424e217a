// The render side of the tempo stream: the controls taken over on the render
// thread, the blocks rendered through the time pipelines and the effect chain,
// and what decode mode reads of them.

#include "audio/engine/TempoStream.h"

#include "audio/engine/Pcm16.h"
#include "audio/engine/PlayRing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace loopdeck::audio {

void TempoStream::processControls()
{
    m_chain.adopt();
    const std::int64_t generation = m_generation.load(std::memory_order_acquire);
    const TimeParams wanted = wantedTimeParams();
    const TimeMode mode = timeModeFor(wanted, m_info.rate, m_outputRate);
    const StretchQuality quality = stretchQuality();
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
        active.start(mode, wanted, quality, m_reader->writeIndex(), *m_reader, *this);
        m_renderedGeneration = generation;
        m_renderEnded = false;
        m_click.silence();
        m_countInAt = -1;
        m_heldFrames = 0;
        m_switchAt = -1;
        // Fade in after a seek, but not at the very start: untouched audio stays
        // bit for bit what the file holds.
        m_fadeIn = m_producedAny ? m_outputRate / 200 : 0;
        if (m_ring)
            m_ring->endAt.store(-1);
        return;
    }
    if (mode == active.mode() && !active.needsStartFor(quality)) {
        active.update(wanted);
        m_switchAt = -1;
        return;
    }
    if (m_switchAt >= 0 && active.heardIndex() < m_switchAt - 0.5)
        return; // the old processing plays on up to the seam
    m_switchAt = -1;
    // Another kind of processing, or a stretcher of another quality: run the old
    // one a little longer and crossfade into the new one, which starts exactly
    // where the old one is heard.
    const int ch = m_info.channels;
    const int fade = int(m_tail.size()) / ch;
    const double heard = active.heardIndex();
    const int tail = active.render(m_tail.data(), fade, *m_reader, *this);
    TimePipeline &next = *m_pipelines[std::size_t(1 - m_activePipeline)];
    next.start(mode, wanted, quality, std::llround(heard), *m_reader, *this);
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

std::int64_t TempoStream::countInFrames(int beats, double beatSeconds) const
{
    return std::llround(beats * (beatSeconds * m_outputRate / wantedTimeParams().speed));
}

void TempoStream::beginCountIn()
{
    const double speed = wantedTimeParams().speed;
    const double beatFrames = m_countInBeatSeconds.load(std::memory_order_relaxed) * m_outputRate / speed;
    m_click.startCountIn(m_countInBeats.load(std::memory_order_relaxed), beatFrames,
                         m_countInBar.load(std::memory_order_relaxed));
}

int TempoStream::renderBlock(float *out, int frames, BlockInfo &info)
{
    info = {};
    if (!m_valid || frames <= 0)
        return 0;
    processControls();
    m_click.adopt();
    TimePipeline &active = *m_pipelines[std::size_t(m_activePipeline)];
    const int ch = m_info.channels;
    const bool stretching = active.mode() == TimeMode::Stretch || active.mode() == TimeMode::Shift;
    m_reader->setSeamFrames(stretching ? m_longSeam : m_shortSeam);

    info.generation = m_renderedGeneration;
    const std::int64_t request = m_countInRequest.load(std::memory_order_acquire);
    if (request != m_countInSeen) {
        m_countInSeen = request;
        m_countInAt = -1;
        beginCountIn();
    }
    if (m_countInAt >= 0 && m_pendingHead == 0 && !m_click.countingIn()) {
        // A count-in between two passes: this block ends where the seam is heard.
        const double left = (m_countInAt - active.heardIndex()) / active.inputPerOutput();
        if (left < 0.5) {
            m_countInAt = -1;
            beginCountIn();
        } else {
            frames = std::min(frames, std::max(1, int(std::llround(left))));
        }
    }
    if (m_click.countingIn()) {
        // The music waits where it is: the count-in is all this block holds.
        const int n = m_click.renderCountIn(out, frames, ch);
        info.sourceFrame = m_reader->sourceFrameAt(active.heardIndex() - m_heldFrames * active.inputPerOutput());
        info.framesPerOutput = 0;
        info.frames = n;
        m_producedAny = m_producedAny || n > 0;
        return n;
    }
    if (m_heldFrames > 0) {
        // The start of the next pass, rendered before its count-in began.
        const int n = std::min(m_heldFrames, frames);
        std::copy(m_held.begin(), m_held.begin() + std::ptrdiff_t(n) * ch, out);
        std::copy(m_held.begin() + std::ptrdiff_t(n) * ch, m_held.begin() + std::ptrdiff_t(m_heldFrames) * ch,
                  m_held.begin());
        info.framesPerOutput = active.inputPerOutput();
        info.sourceFrame = m_reader->sourceFrameAt(active.heardIndex() - m_heldFrames * active.inputPerOutput());
        m_heldFrames -= n;
        info.frames = n;
        return n;
    }
    frames = std::min(frames, kMostBlockFrames);
    info.framesPerOutput = active.inputPerOutput();
    int produced = 0;
    double heardFrom = active.heardIndex();
    if (m_pendingHead > 0) {
        // The crossfade rendered already stands for output that started before
        // the pipeline's current heard index.
        const int n = std::min(m_pendingHead, frames);
        std::copy(m_head.begin(), m_head.begin() + std::ptrdiff_t(n) * ch, out);
        heardFrom = active.heardIndex() - n * active.inputPerOutput();
        info.sourceFrame = m_reader->sourceFrameAt(heardFrom);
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
    // The click after every stage that shapes the recording: its own volume,
    // and no effect smears it.
    m_click.mix(out, produced, ch, heardFrom, active.heardIndex(), *m_reader);
    if (m_countInAt >= 0 && produced > 0 && active.heardIndex() > m_countInAt) {
        // The seam that asks for a count-in was reached inside this block: what
        // follows it waits until the count-in has sounded.
        const double perFrame = (active.heardIndex() - heardFrom) / produced;
        const int past = std::clamp(int(std::llround((active.heardIndex() - m_countInAt) / perFrame)), 0, produced);
        std::copy(out + std::ptrdiff_t(produced - past) * ch, out + std::ptrdiff_t(produced) * ch, m_held.begin());
        m_heldFrames = past;
        produced -= past;
        m_countInAt = -1;
        beginCountIn();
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
    m_click.collectRetired();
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
