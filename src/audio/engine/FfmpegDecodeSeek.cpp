// The FFmpeg decode stream's knowledge of where things are in the file: its
// exact length at open, and sample-exact seeking (through the seek index for
// files without trustworthy timestamps, through the timestamps otherwise).

#include "audio/engine/FfmpegDecodeStream.h"

#include "audio/engine/FfmpegMp3Header.h"
#include "audio/engine/FfmpegPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>

namespace loopdeck::audio {

using ffmpeg::kMaxSkippedPackets;
using ffmpeg::samplesOfPacket;

namespace {

// How far before the last packet the end is counted from. Right after a seek into
// an Ogg file's last page the demuxer stamps the first packet with a time a page
// too late (the end trimming of that page spoils its back-counting), so the count
// starts a few pages earlier, where the stamps are true.
constexpr double kEndCountSeconds = 3.0;

// Containers whose header states the exact number of samples.
bool containerStatesLength(const char *format)
{
    static constexpr const char *kExact[] = {"mov,mp4,m4a,3gp,3g2,mj2", "wav", "w64", "flac", "aiff", "caf"};
    return std::any_of(std::begin(kExact), std::end(kExact), [&](const char *n) { return std::strcmp(n, format) == 0; });
}

} // namespace

bool FfmpegDecodeStream::findLength(const std::string &path, std::int64_t fileSize)
{
    const AVStream *st = m_format->streams[m_stream];

    if (m_byteIndexed && st->codecpar->codec_id == AV_CODEC_ID_MP3) {
        // Trust the encoder's frame count unless the file is visibly shorter than it
        // says (a truncated download), or the tag is not where the demuxer started.
        Mp3HeaderLength h;
        if (readMp3HeaderLength(path, h) && h.firstAudioPos == m_firstPacketPos
            && (h.bytes == 0 || fileSize - h.tagFramePos >= h.bytes - h.bytes / 100)) {
            const std::int64_t total = h.frames * h.samplesPerFrame;
            if (h.hasLame) {
                m_start = h.encoderDelay + kMp3DecoderDelay;
                m_end = std::min(total, total - h.encoderPadding + kMp3DecoderDelay);
            } else {
                m_end = total;
            }
            if (m_end > m_start)
                return true;
            m_start = 0;
        }
    }

    if (!m_byteIndexed && containerStatesLength(m_format->iformat->name) && st->duration > 0
        && st->duration != AV_NOPTS_VALUE) {
        // The stated duration counts from the stream's start time, which an MP4 edit
        // list puts after the priming samples.
        const std::int64_t base = st->start_time != AV_NOPTS_VALUE ? sampleOfPts(st->start_time) : m_start;
        m_end = base + av_rescale(st->duration, std::int64_t(m_tbNum) * m_info.rate, m_tbDen);
        // A truncated file ends where its audio ends, not where the header says.
        std::int64_t actual = 0;
        if (measureEndFrom(std::max(m_start, m_end - 1), actual) && actual < m_end)
            m_end = actual;
        return true;
    }

    // No stated length: scan the packets without decoding, then decode the last
    // ones to learn exactly how many samples they give.
    std::int64_t lastSample = m_start;
    if (m_byteIndexed) {
        if (!ensureIndexed(std::numeric_limits<std::int64_t>::max()))
            return false;
        lastSample = m_index->frontier().sample;
    } else {
        m_havePending = false;
        std::int64_t endTrim = 0;
        // The stamps of the last few seconds of packets: the count of the end
        // starts at the first of them.
        const std::int64_t margin = std::int64_t(kEndCountSeconds * m_info.rate);
        std::deque<std::int64_t> recent;
        while (readAudioPacket() >= 0) {
            const std::int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
            if (pts != AV_NOPTS_VALUE) {
                const std::int64_t sample = sampleOfPts(pts);
                lastSample = std::max(lastSample, sample);
                recent.push_back(sample);
                while (recent.size() > 1 && recent[1] <= lastSample - margin)
                    recent.pop_front();
            }
            std::size_t sideSize = 0;
            const std::uint8_t *side = av_packet_get_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            endTrim = side && sideSize >= 8 ? AV_RL32(side + 4) : 0;
            av_packet_unref(m_packet);
        }
        const std::int64_t countFrom = recent.empty() ? lastSample : std::min(recent.front(), lastSample);
        std::int64_t end = 0;
        if (!measureEndFrom(countFrom, end))
            return false;
        m_end = end - endTrim;
        return true;
    }
    return measureEndFrom(lastSample, m_end);
}

// Decodes from a packet at or before `sample` to the end of the file; `end` is the
// timeline sample just past the last decoded frame.
bool FfmpegDecodeStream::measureEndFrom(std::int64_t sample, std::int64_t &end)
{
    const std::int64_t savedPreroll = m_preroll;
    m_preroll = 0;
    const bool ok = positionAt(sample);
    m_preroll = savedPreroll;
    if (!ok)
        return false;
    while (decodeNext()) {
    }
    end = m_decodePos;
    return true;
}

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
