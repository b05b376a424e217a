// The FFmpeg decode stream's exact length, found at open: from the encoder's
// header or the container where they state it (checked against the audio the file
// really holds), else by counting packets and decoding only the last ones.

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

} // namespace loopdeck::audio
