#include "audio/engine/FfmpegDecodeStream.h"

#include "audio/engine/FfmpegInput.h"
#include "audio/engine/FfmpegPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace loopdeck::audio {

using ffmpeg::readStreamPacket;
using ffmpeg::samplesOfPacket;

namespace {

// Bounds on loops that read untrusted data, so a corrupt file ends them.
constexpr int kMaxDecodeSteps = 1 << 20;    // decoder calls without a frame coming out
constexpr double kLossyPrerollSeconds = 0.5; // enough for the MP3 bit reservoir and MDCT overlap

void quietLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// The float decoders of MPEG audio layers I and II give the same samples after a
// seek as in a linear decode; the fixed-point ones do not.
const AVCodec *pickDecoder(AVCodecID id)
{
    const char *name = id == AV_CODEC_ID_MP1 ? "mp1float" : id == AV_CODEC_ID_MP2 ? "mp2float"
                       : id == AV_CODEC_ID_MP3 ? "mp3float" : nullptr;
    if (name) {
        if (const AVCodec *c = avcodec_find_decoder_by_name(name))
            return c;
    }
    return avcodec_find_decoder(id);
}

// One packet kept in the seek index per this many seconds: a seek reads at most
// this much of packet headers (no decoding) after the kept packet.
constexpr double kIndexSpacingSeconds = 1.0;

} // namespace

FfmpegDecodeStream::FfmpegDecodeStream()
    : m_input(std::make_unique<FfmpegInput>())
{
}

std::unique_ptr<FfmpegDecodeStream> FfmpegDecodeStream::open(const std::string &path, const std::atomic<bool> *cancel)
{
    quietLogs();
    std::unique_ptr<FfmpegDecodeStream> s(new FfmpegDecodeStream);
    s->m_input->cancel = cancel;
    const bool opened = s->openFile(path);
    // A cancelled open may have found a wrong length from the part it read.
    if (!opened || s->m_input->cancelled())
        return nullptr;
    s->m_input->cancel = nullptr;
    return s;
}

FfmpegDecodeStream::~FfmpegDecodeStream()
{
    m_index.reset(); // stops a background build first
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_swr);
    avcodec_free_context(&m_codec);
    // Does not free the reader, which m_input owns and frees after this.
    avformat_close_input(&m_format);
}

bool FfmpegDecodeStream::openFile(const std::string &path)
{
    m_path = path;
    if (!m_input->open(path))
        return false;
    m_format = m_input->openDemuxer(path, nullptr);
    if (!m_format)
        return false;
    if (avformat_find_stream_info(m_format, nullptr) < 0)
        return false;
    m_stream = ffmpeg::selectAudioStream(m_format);
    if (m_stream < 0)
        return false;
    const AVStream *st = m_format->streams[m_stream];
    const AVCodecParameters *par = st->codecpar;
    m_info.rate = par->sample_rate;
    m_info.channels = par->ch_layout.nb_channels;
    if (m_info.rate <= 0 || m_info.rate > 768000 || m_info.channels < 1 || m_info.channels > 8)
        return false;
    if (st->time_base.num <= 0 || st->time_base.den <= 0)
        return false;
    m_tbNum = st->time_base.num;
    m_tbDen = st->time_base.den;

    if (!openCodec())
        return false;

    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame)
        return false;

    const char *formatName = m_format->iformat->name;
    m_byteIndexed = std::strcmp(formatName, "mp3") == 0 || std::strcmp(formatName, "aac") == 0;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
    const bool lossless = desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY);
    m_preroll = lossless ? 0 : std::int64_t(kLossyPrerollSeconds * m_info.rate);

    // The first audio packet anchors the timeline.
    if (readAudioPacket() < 0)
        return false;
    if (m_byteIndexed) {
        if (m_packet->pos < 0)
            return false;
        m_firstSample = 0;
        m_firstPacketPos = m_packet->pos;
        m_index = std::make_unique<PacketIndex>(PacketIndex::Entry{m_packet->pos, 0},
                                                samplesOfPacket(m_format->streams[m_stream], m_packet),
                                                std::int64_t(kIndexSpacingSeconds * m_info.rate));
    } else {
        m_firstPts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
        if (m_firstPts == AV_NOPTS_VALUE)
            return false;
    }
    std::int64_t startSkip = 0;
    std::size_t sideSize = 0;
    if (const std::uint8_t *side = av_packet_get_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
        side && sideSize >= 4)
        startSkip = AV_RL32(side);

    // Decode until the first frame: proves the stream decodes and gives the frame
    // length that coarse timestamps snap to.
    m_havePending = true;
    m_decodePos = 0;
    if (!decodeNext())
        return false;
    const bool coarseStamps = std::int64_t(m_tbNum) * m_info.rate > m_tbDen;
    if (coarseStamps)
        m_grid = m_bufFrames;
    if (!m_byteIndexed)
        m_firstSample = sampleOfPts(m_firstPts);

    m_start = m_firstSample + (m_byteIndexed ? 0 : startSkip);
    if (!findLength(path, m_input->size) || m_end <= m_start)
        return false;
    m_pos = m_start;
    return positionAt(m_start);
}

int FfmpegDecodeStream::readAudioPacket()
{
    return readStreamPacket(m_format, m_stream, m_packet);
}

std::int64_t FfmpegDecodeStream::sampleOfPts(std::int64_t pts) const
{
    const std::int64_t s = av_rescale_rnd(pts, std::int64_t(m_tbNum) * m_info.rate, m_tbDen,
                                          AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (m_grid <= 0)
        return s;
    // Millisecond stamps: the nearest whole frame.
    const std::int64_t shifted = s + m_grid / 2;
    return (shifted >= 0 ? shifted / m_grid : -((-shifted + m_grid - 1) / m_grid)) * m_grid;
}

bool FfmpegDecodeStream::openCodec()
{
    avcodec_free_context(&m_codec);
    const AVStream *st = m_format->streams[m_stream];
    const AVCodec *codec = pickDecoder(st->codecpar->codec_id);
    if (!codec)
        return false;
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec || avcodec_parameters_to_context(m_codec, st->codecpar) < 0)
        return false;
    m_codec->thread_count = 1;
    m_codec->pkt_timebase = st->time_base;
    // Priming and padding are trimmed here, from the timeline, not by the decoder:
    // the decoder only knows about them for packets read from the very start.
    m_codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    return avcodec_open2(m_codec, codec, nullptr) >= 0;
}

// A fresh decoder rather than a flushed one: flushing leaves state behind in some
// decoders (AAC's previous window shape, WMA's block sizes), so the first frames
// after a flush would depend on what was decoded before.
void FfmpegDecodeStream::resetDecoder()
{
    m_decoderDone = !openCodec();
    av_packet_unref(m_packet);
    m_havePending = false;
    m_inputDone = false;
    m_bufFrames = 0;
}

int FfmpegDecodeStream::convertFrame()
{
    const int frames = m_frame->nb_samples;
    const int channels = m_info.channels;
    if (frames <= 0)
        return 0;
    if (m_buf.size() < std::size_t(frames) * channels)
        m_buf.resize(std::size_t(frames) * channels);
    if (m_frame->ch_layout.nb_channels != channels) {
        // A stream that changes its channel count midway: keep the timeline, drop the sound.
        std::fill_n(m_buf.data(), std::size_t(frames) * channels, std::int16_t(0));
        return frames;
    }
    if (m_frame->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(m_buf.data(), m_frame->data[0], std::size_t(frames) * channels * sizeof(std::int16_t));
        return frames;
    }
    if (!m_swr || m_swrFormat != m_frame->format) {
        // Sample format only: the same layout, rate and channels on both sides.
        swr_free(&m_swr);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        if (swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_S16, m_info.rate, &layout,
                                AVSampleFormat(m_frame->format), m_info.rate, 0, nullptr) < 0
            || swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            return -1;
        }
        m_swrFormat = m_frame->format;
    }
    auto *out = reinterpret_cast<std::uint8_t *>(m_buf.data());
    const int n = swr_convert(m_swr, &out, frames, const_cast<const std::uint8_t **>(m_frame->extended_data), frames);
    return n < 0 ? -1 : n;
}

bool FfmpegDecodeStream::decodeNext()
{
    for (int step = 0; step < kMaxDecodeSteps; ++step) {
        const int r = avcodec_receive_frame(m_codec, m_frame);
        if (r == 0) {
            // A frame that comes after a gap (a packet that did not decode, or
            // that the decoder dropped as damaged) goes where its stamp puts it;
            // the gap before it is read as silence, so the rest of the file stays
            // where it belongs in time. Half a frame of leeway keeps coarse or
            // rounded stamps of sound files from moving anything.
            if (!m_byteIndexed) {
                const std::int64_t pts = m_frame->best_effort_timestamp != AV_NOPTS_VALUE
                                             ? m_frame->best_effort_timestamp
                                             : m_frame->pts;
                if (pts != AV_NOPTS_VALUE) {
                    const std::int64_t at = sampleOfPts(pts);
                    if (at > m_decodePos + std::max(1, m_frame->nb_samples / 2) && at < m_end)
                        m_decodePos = at;
                }
            }
            const int n = convertFrame();
            av_frame_unref(m_frame);
            if (n <= 0)
                continue;
            m_bufStart = m_decodePos;
            m_bufFrames = n;
            m_decodePos += n;
            return true;
        }
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF && !m_inputDone) {
            // A damaged packet: the decoder drops it and goes on with the next.
            continue;
        }
        if (r != AVERROR(EAGAIN) || m_inputDone)
            break;
        if (!m_havePending && readAudioPacket() < 0) {
            avcodec_send_packet(m_codec, nullptr);
            m_inputDone = true;
            continue;
        }
        m_havePending = false;
        const int s = avcodec_send_packet(m_codec, m_packet);
        if (s == AVERROR(EAGAIN))
            m_havePending = true;
        else
            av_packet_unref(m_packet);
    }
    m_decoderDone = true;
    return false;
}

int FfmpegDecodeStream::read(std::int16_t *dst, int maxFrames)
{
    if (!dst || maxFrames <= 0)
        return 0;
    const int channels = m_info.channels;
    int done = 0;
    while (done < maxFrames && m_pos < m_end) {
        const std::int64_t want = std::min<std::int64_t>(maxFrames - done, m_end - m_pos);
        if (m_bufFrames > 0 && m_pos >= m_bufStart && m_pos < m_bufStart + m_bufFrames) {
            const std::int64_t n = std::min(want, m_bufStart + m_bufFrames - m_pos);
            std::memcpy(dst + std::size_t(done) * channels, m_buf.data() + (m_pos - m_bufStart) * channels,
                        std::size_t(n) * channels * sizeof(std::int16_t));
            done += int(n);
            m_pos += n;
            continue;
        }
        if (m_bufFrames > 0 && m_pos < m_bufStart) {
            // The decoder skipped ahead (a damaged packet): silence keeps positions true.
            const std::int64_t n = std::min(want, m_bufStart - m_pos);
            std::fill_n(dst + std::size_t(done) * channels, std::size_t(n) * channels, std::int16_t(0));
            done += int(n);
            m_pos += n;
            m_concealed += n;
            continue;
        }
        if (m_decoderDone || !decodeNext()) {
            // The audio ran out before the length found at open (damage near
            // the end, or a decoder that gave up): the rest is silence, so every
            // reader gets the length the file was opened with.
            m_bufFrames = 0;
            std::fill_n(dst + std::size_t(done) * channels, std::size_t(want) * channels, std::int16_t(0));
            done += int(want);
            m_pos += want;
            m_concealed += want;
        }
    }
    return done;
}

} // namespace loopdeck::audio
