// The FFmpeg decode stream's sample-exact seeking: through the seek index for
// files without trustworthy timestamps, through the timestamps otherwise.

#include "audio/engine/FfmpegDecodeStream.h"

#include "audio/engine/FfmpegPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <limits>

namespace loopdeck::audio {

using ffmpeg::kMaxSkippedPackets;
using ffmpeg::samplesOfPacket;

bool FfmpegDecodeStream::seekByIndex(std::int64_t want)
{
    if (!ensureIndexed(want))
        return false;
    const PacketIndex::Lookup at = m_index->lookup(want);
    if (av_seek_frame(m_format, -1, at.entry.pos, AVSEEK_FLAG_BYTE) < 0)
        return false;
    resetDecoder();
    bool found = false;
    for (int i = 0; i < kMaxSkippedPackets && !found; ++i) {
        if (readAudioPacket() < 0)
            return false;
        found = m_packet->pos == at.entry.pos;
        if (!found)
            av_packet_unref(m_packet);
    }
    if (!found)
        return false;
    // Walk the packet headers to the last packet starting at or before the target
    // (never past the last packet the index has read): the packet a full index
    // would have named.
    std::int64_t sample = at.entry.sample;
    std::int64_t lastPos = m_packet->pos;
    while (true) {
        const std::int64_t n = samplesOfPacket(m_format->streams[m_stream], m_packet);
        if (n <= 0 || sample + n > at.lastSample)
            break;
        av_packet_unref(m_packet);
        if (readAudioPacket() < 0 || m_packet->pos <= lastPos)
            return false;
        lastPos = m_packet->pos;
        sample += n;
    }
    m_decodePos = sample;
    m_exactFrom = m_decodePos == m_firstSample ? m_decodePos : m_decodePos + m_preroll;
    m_havePending = true;
    return true;
}

bool FfmpegDecodeStream::seekByTime(std::int64_t want)
{
    std::int64_t ts = av_rescale_rnd(want, m_tbDen, std::int64_t(m_tbNum) * m_info.rate, AV_ROUND_DOWN);
    ts = std::max(ts, m_firstPts);
    if (avformat_seek_file(m_format, m_stream, std::numeric_limits<std::int64_t>::min(), ts, ts, 0) < 0
        && av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    resetDecoder();
    for (int i = 0; i < kMaxSkippedPackets; ++i) {
        if (readAudioPacket() < 0)
            return false;
        const std::int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
        if (pts != AV_NOPTS_VALUE) {
            m_decodePos = sampleOfPts(pts);
            m_exactFrom = m_decodePos <= m_firstSample ? m_decodePos : m_decodePos + m_preroll;
            m_havePending = true;
            return true;
        }
        av_packet_unref(m_packet);
    }
    return false;
}

// Puts the demuxer on a packet at least the pre-roll before `target` whose timeline
// sample is known, so decoding forward and dropping frames reaches `target` exactly.
bool FfmpegDecodeStream::positionAt(std::int64_t target)
{
    std::int64_t back = m_preroll;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::int64_t want = std::max(m_firstSample, target - back);
        const bool ok = m_byteIndexed ? seekByIndex(want) : seekByTime(want);
        if (ok && m_decodePos <= want)
            return true;
        if (want == m_firstSample)
            break;
        // Some demuxers land after the asked-for point near the end: ask earlier.
        back = back * 4 + m_info.rate;
    }
    // Last resort: from the first packet.
    const bool ok = m_byteIndexed ? seekByIndex(m_firstSample) : seekByTime(m_firstSample);
    if (!ok)
        m_decoderDone = true;
    return ok;
}

bool FfmpegDecodeStream::seek(std::int64_t bytePosition)
{
    const int bpf = m_info.bytesPerFrame();
    if (bytePosition < 0 || bytePosition > length())
        return false;
    const std::int64_t target = m_start + bytePosition / bpf;
    // Inside the frame at hand or a little ahead of the decoder: decoding on is exact.
    const std::int64_t from = std::max(m_exactFrom, m_bufFrames > 0 ? m_bufStart : m_decodePos);
    if (target >= from && target <= m_decodePos + m_preroll + m_info.rate / 4 && !m_decoderDone) {
        m_pos = target;
        return true;
    }
    if (target >= m_end) {
        m_pos = m_end;
        return true;
    }
    m_pos = target;
    return positionAt(target);
}

} // namespace loopdeck::audio
