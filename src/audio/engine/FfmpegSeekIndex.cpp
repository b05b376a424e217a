// The FFmpeg decode stream's seek index for files whose packets carry no exact
// time (raw MPEG audio, ADTS): the readers of packet headers that build it, in
// the foreground as far as a seek needs and in the background for the rest.

#include "audio/engine/FfmpegDecodeStream.h"

#include "audio/engine/FfmpegInput.h"
#include "audio/engine/FfmpegPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace loopdeck::audio {

using ffmpeg::readStreamPacket;
using ffmpeg::samplesOfPacket;

// Packet headers of the audio stream for the seek index: either the stream's own
// demuxer (between decodes, for a seek that needs the index extended at once), or
// a demuxer of its own over a second reader of the file (the background build).
struct FfmpegDecodeStream::IndexReader final : PacketIndex::Reader
{
    AVFormatContext *format = nullptr;
    int stream = -1;
    AVPacket *packet = nullptr;
    // Owned only by a reader of its own.
    std::unique_ptr<FfmpegInput> ownInput;
    AVFormatContext *ownFormat = nullptr;
    AVPacket *ownPacket = nullptr;

    IndexReader(AVFormatContext *f, int s, AVPacket *p)
        : format(f)
        , stream(s)
        , packet(p)
    {
    }
    IndexReader() = default;
    IndexReader(const IndexReader &) = delete;
    IndexReader &operator=(const IndexReader &) = delete;
    ~IndexReader() override
    {
        av_packet_free(&ownPacket);
        avformat_close_input(&ownFormat);
    }

    // A second reader of `path`, for the demuxer named `formatName` (the one that
    // opened the stream, so packets and positions are the same). Null on failure
    // or when `stop` became true.
    static std::unique_ptr<IndexReader> open(const std::string &path, const std::string &formatName,
                                             const std::atomic<bool> &stop)
    {
        auto r = std::make_unique<IndexReader>();
        r->ownInput = std::make_unique<FfmpegInput>();
        r->ownInput->cancel = &stop;
        if (!r->ownInput->open(path))
            return nullptr;
        r->ownFormat = r->ownInput->openDemuxer(path, av_find_input_format(formatName.c_str()));
        if (!r->ownFormat || avformat_find_stream_info(r->ownFormat, nullptr) < 0)
            return nullptr;
        r->stream = ffmpeg::selectAudioStream(r->ownFormat);
        r->ownPacket = av_packet_alloc();
        if (r->stream < 0 || !r->ownPacket)
            return nullptr;
        r->format = r->ownFormat;
        r->packet = r->ownPacket;
        return r;
    }

    bool seekToByte(std::int64_t pos) override { return av_seek_frame(format, -1, pos, AVSEEK_FLAG_BYTE) >= 0; }

    bool next(std::int64_t &pos, std::int64_t &samples) override
    {
        if (readStreamPacket(format, stream, packet) < 0)
            return false;
        pos = packet->pos;
        samples = samplesOfPacket(format->streams[stream], packet);
        av_packet_unref(packet);
        return true;
    }
};

// Extends the index of a byte-indexed file until it holds a packet past `target`
// (or the whole file), with the stream's own demuxer.
bool FfmpegDecodeStream::ensureIndexed(std::int64_t target)
{
    av_packet_unref(m_packet);
    m_havePending = false;
    IndexReader reader(m_format, m_stream, m_packet);
    return m_index->extendTo(reader, target);
}

void FfmpegDecodeStream::prepareSeeks()
{
    if (!m_index || m_index->complete())
        return;
    m_index->buildInBackground([path = m_path, formatName = std::string(m_format->iformat->name)](
                                   const std::atomic<bool> &stop) -> std::unique_ptr<PacketIndex::Reader> {
        return IndexReader::open(path, formatName, stop);
    });
}

bool FfmpegDecodeStream::seekIndexComplete() const
{
    return !m_index || m_index->complete();
}

std::size_t FfmpegDecodeStream::seekIndexEntries() const
{
    return m_index ? m_index->keptEntries() : 0;
}

void FfmpegDecodeStream::waitForSeekIndex() const
{
    if (m_index)
        m_index->waitForBackground();
}

} // namespace loopdeck::audio
