/*
 * Turns a decoder's 16-bit frames into one float signal kept in a ring, where a frame's slot is
 * its running index modulo the ring length. Control is pulled: ensure() calls produce() until the
 * wanted index is written, and produce() either decodes a plain chunk or, close to a sync that
 * jumps, writes a crossfade and moves the source. Seeks and seams leave marks that pair a running
 * index with a source frame, and the position queries read those marks. A seek never rewinds the
 * running index; it raises the lower bound of what copy() will return.
 */
#include "audio/engine/SourceReader.h"

#include "audio/engine/Realtime.h"

#include <algorithm>

namespace loopdeck::audio {

SourceReader::SourceReader(DecodeStream &source, int seamFrames, int historyFrames)
    : m_source(source)
    , m_info(source.info())
    , m_maxSeamFrames(std::max(0, seamFrames))
    , m_seamFrames(m_maxSeamFrames)
    , m_historyFrames(std::max(historyFrames, kChunkFrames * 4))
    , m_seam(std::max(1, m_info.channels), std::max(1, m_maxSeamFrames))
{
    const int ch = std::max(1, m_info.channels);
    m_totalFrames = m_info.channels > 0 ? source.length() / m_info.bytesPerFrame() : 0;
    m_history.assign(std::size_t(m_historyFrames) * ch, 0.0f);
    m_pcm.assign(std::size_t(kChunkFrames) * ch, 0);
    m_tail.assign(std::size_t(std::max(1, m_maxSeamFrames) + SeamCrossfade::marginFor(m_maxSeamFrames)) * ch, 0.0f);
    m_pre.assign(m_tail.size(), 0.0f);
    m_ended = !source.isValid();
    // Index 0 is marked from the start, so sourceFrameAt() has a mark to use before any seek.
    m_marks[0] = {0, 0};
    m_markCount = 1;
}

void SourceReader::setSeamFrames(int frames)
{
    m_seamFrames = std::clamp(frames, 0, m_maxSeamFrames);
}

void SourceReader::seek(std::int64_t frame)
{
    frame = std::clamp<std::int64_t>(frame, 0, m_totalFrames);
    if (m_source.isValid())
        m_source.seek(frame * m_info.bytesPerFrame());
    m_sourceFrame = frame;
    m_runStart = frame;
    m_validFrom = m_writeIndex;
    m_ended = !m_source.isValid();
    addMark(frame);
}

void SourceReader::seekWithPreroll(std::int64_t frame, int preroll)
{
    frame = std::clamp<std::int64_t>(frame, 0, m_totalFrames);
    // At frame 100 with a preroll of 512 only 100 frames exist before the target, so n is 100;
    // half the ring is the upper limit.
    const auto n = int(std::min<std::int64_t>({frame, std::int64_t(preroll), m_historyFrames / 2}));
    seek(frame - n);
    const int ch = m_info.channels;
    int done = 0;
    while (done < n) {
        const std::int64_t slotStart = m_writeIndex % m_historyFrames;
        // One decode must not run past the ring's end, so a preroll that wraps takes a further
        // pass from slot 0.
        const auto contiguous = int(std::min<std::int64_t>(n - done, m_historyFrames - slotStart));
        const int got = decode(m_history.data() + std::size_t(slotStart) * ch, contiguous);
        if (got <= 0)
            break;
        m_writeIndex += got;
        done += got;
    }
    m_sourceFrame = frame - n + done;
    // A short preroll would leave the source before the requested frame, so go there directly and
    // give the preroll up.
    if (done < n)
        seek(frame);
    addMark(m_sourceFrame);
}

std::int64_t SourceReader::readableFrom() const
{
    return std::max(m_validFrom, m_writeIndex - m_historyFrames);
}

std::int64_t SourceReader::ensure(std::int64_t index, SyncHost &host)
{
    // Bounded: a sync callback that keeps jumping without letting the source
    // advance cannot hang the render thread.
    for (int guard = 0; m_writeIndex < index && !m_ended && guard < 4096; ++guard)
        produce(host);
    return m_writeIndex;
}

void SourceReader::copy(std::int64_t from, float *dst, int frames) const
{
    const int ch = m_info.channels;
    const std::int64_t validFrom = readableFrom();
    for (int i = 0; i < frames; ++i) {
        const std::int64_t idx = from + i;
        float *out = dst + std::size_t(i) * ch;
        if (idx < validFrom || idx >= m_writeIndex) {
            std::fill(out, out + ch, 0.0f);
            continue;
        }
        const float *in = m_history.data() + std::size_t(idx % m_historyFrames) * ch;
        std::copy(in, in + ch, out);
    }
}

double SourceReader::sourceFrameAt(double index) const
{
    // The newest mark at or before the index; before the oldest kept mark the
    // oldest one is the best answer there is.
    const Mark *best = nullptr;
    for (int k = 0; k < m_markCount; ++k) {
        const Mark &m = m_marks[std::size_t((m_markHead - k + int(m_marks.size())) % int(m_marks.size()))];
        best = &m;
        if (double(m.index) <= index)
            break;
    }
    // A mark of index 5000 and source frame 200 puts index 5010.5 at frame 210.5; max() holds
    // indexes before the mark at the mark's own frame.
    return double(best->sourceFrame) + std::max(0.0, index - double(best->index));
}

int SourceReader::runsBetween(double from, double to, Run *runs, int most) const
{
    if (most <= 0)
        return 0;
    int count = 0;
    runs[count++] = {from, sourceFrameAt(from)};
    const int size = int(m_marks.size());
    for (int k = m_markCount - 1; k >= 0 && count < most; --k) { // oldest first
        const Mark &m = m_marks[std::size_t((m_markHead - k + size) % size)];
        // A mark exactly at from is already covered by the first run, and one at to lies outside
        // the range.
        if (double(m.index) > from && double(m.index) < to)
            runs[count++] = {double(m.index), double(m.sourceFrame)};
    }
    return count;
}

void SourceReader::addMark(std::int64_t sourceFrame)
{
    Mark &last = m_marks[std::size_t(m_markHead)];
    // Nothing was produced since the last mark, as with two seeks in a row, so it is replaced; the
    // indexes of successive marks stay strictly increasing.
    if (last.index == m_writeIndex) {
        last.sourceFrame = sourceFrame;
        return;
    }
    m_markHead = (m_markHead + 1) % int(m_marks.size());
    m_marks[std::size_t(m_markHead)] = {m_writeIndex, sourceFrame};
    m_markCount = std::min(m_markCount + 1, int(m_marks.size()));
}

int SourceReader::decode(float *dst, int frames)
{
    const int ch = m_info.channels;
    int done = 0;
    while (done < frames) {
        const int want = std::min(frames - done, int(m_pcm.size()) / ch);
        const int got = m_source.read(m_pcm.data(), want);
        if (got <= 0)
            break;
        for (int i = 0; i < got * ch; ++i)
            dst[std::size_t(done) * ch + i] = float(m_pcm[std::size_t(i)]) * (1.0f / 32768.0f);
        done += got;
        // A short read counts as the end for this call; the caller gets the frames decoded so far.
        if (got < want)
            break;
    }
    return done;
}

void SourceReader::append(const float *frames, int count)
{
    const int ch = m_info.channels;
    for (int i = 0; i < count; ++i) {
        float *slot = m_history.data() + std::size_t((m_writeIndex + i) % m_historyFrames) * ch;
        std::copy(frames + std::size_t(i) * ch, frames + std::size_t(i + 1) * ch, slot);
    }
    m_writeIndex += count;
}

int SourceReader::produce(SyncHost &host)
{
    if (m_ended)
        return 0;
    const int ch = m_info.channels;
    const std::int64_t pos = m_sourceFrame;
    std::int64_t syncFrame = host.nextSyncFrame(pos);
    const auto seamBefore = [&](std::int64_t sync) {
        // With a run starting at 0 and a sync at 1000, a seam of 882 frames is cut to 500.
        return std::min<std::int64_t>(m_seamFrames, std::max<std::int64_t>(0, sync - m_runStart) / 2);
    };

    if (syncFrame != SyncHost::kNoSync && std::max(pos, syncFrame - seamBefore(syncFrame)) == pos) {
        // The read position is within the seam length of a sync: let the sync
        // decide now whether the signal jumps there.
        const std::optional<std::int64_t> jump = host.fireSyncsAt(syncFrame);
        if (jump) {
            const std::int64_t target = std::clamp<std::int64_t>(*jump, 0, m_totalFrames);
            // The outgoing side: the frames up to the sync and a few after it,
            // which an alignment may reach into while they fade out.
            const auto wanted = int(std::min<std::int64_t>(syncFrame - pos, m_seamFrames));
            const int margin = SeamCrossfade::marginFor(wanted);
            std::fill(m_tail.begin(), m_tail.end(), 0.0f);
            const int outGot = decode(m_tail.data(), wanted + margin);
            const int tail = std::min(outGot, wanted);
            // The incoming side: the frames just before the target (and a few
            // more before them); at the seam the signal continues with the target
            // frame itself.
            const std::int64_t preStart = std::max<std::int64_t>(0, target - tail - margin);
            // With a tail of 441 the margin is 31, so target 10000 reads 472 frames from 9528;
            // target 100 has just 100 frames before it, and they go in at offset 372 so that the
            // zeros come first.
            const int preCount = int(target - preStart);
            std::fill(m_pre.begin(), m_pre.end(), 0.0f);
            m_source.seek(preStart * m_info.bytesPerFrame());
            const int preGot = decode(m_pre.data() + std::size_t(tail + margin - preCount) * ch, preCount);
            // After a full read the source already stands at the target; after a short one it must
            // be moved there.
            if (preGot < preCount)
                m_source.seek(target * m_info.bytesPerFrame());
            {
                RealtimeScope realtime; // the join must not allocate: the test build traps it
                m_seam.join(m_tail.data(), outGot - tail, m_pre.data(), std::max(0, preCount - tail), tail,
                            m_tail.data());
            }
            append(m_tail.data(), tail);
            m_sourceFrame = target;
            m_runStart = target;
            m_ended = false;
            // Set after the append, so positions during the fade still count along the outgoing
            // side.
            addMark(target);
            host.rearmSyncs(target);
            return tail;
        }
        // fireSyncsAt() disarmed the syncs at that frame, so ask again for the one that bounds the
        // chunk below.
        syncFrame = host.nextSyncFrame(pos);
    }

    std::int64_t limit = kChunkFrames;
    // Stop where the next seam could begin: from 4000, with a sync at 5000 and a seam of 441, that
    // is 559 frames. The minimum of 1 keeps the reader advancing.
    if (syncFrame != SyncHost::kNoSync)
        limit = std::clamp<std::int64_t>(syncFrame - seamBefore(syncFrame) - pos, 1, kChunkFrames);
    float *buffer = m_pre.size() >= std::size_t(limit) * ch ? m_pre.data() : nullptr;
    // m_pre is only seam-sized; decode straight into the history ring instead.
    int got = 0;
    if (buffer) {
        got = decode(buffer, int(limit));
        append(buffer, got);
    } else {
        const std::int64_t slotStart = m_writeIndex % m_historyFrames;
        // May come out shorter than limit at the ring's end; ensure() calls again for the rest.
        const auto contiguous = int(std::min<std::int64_t>(limit, m_historyFrames - slotStart));
        got = decode(m_history.data() + std::size_t(slotStart) * ch, contiguous);
        m_writeIndex += got;
    }
    if (got <= 0) {
        // Stays set until a seek, since produce() returns at once from here on.
        m_ended = true;
        return 0;
    }
    m_sourceFrame += got;
    return got;
}

} // namespace loopdeck::audio
