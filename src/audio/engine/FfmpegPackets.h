#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>

// Packet reading shared by the FFmpeg decode stream's files (opening, length,
// seeking, the seek index). Not for use outside them.

namespace loopdeck::audio::ffmpeg {

// Bounds on loops that read untrusted data, so a corrupt file ends them.
constexpr int kMaxSkippedPackets = 4096; // packets read while looking for a known one

// Reads the next packet of audio stream `stream`, skipping the others.
inline int readStreamPacket(AVFormatContext *format, int stream, AVPacket *packet)
{
    for (int skipped = 0; skipped < kMaxSkippedPackets * 16; ++skipped) {
        const int r = av_read_frame(format, packet);
        if (r < 0)
            return r;
        if (packet->stream_index == stream)
            return 0;
        av_packet_unref(packet);
    }
    return AVERROR_INVALIDDATA;
}

// The audio stream to decode (FFmpeg's best), with every other stream discarded
// so the demuxer skips their packets. Negative when the file holds no audio.
inline int selectAudioStream(AVFormatContext *format)
{
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return stream;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    return stream;
}

// How many samples a packet decodes to, from its duration or its size.
inline std::int64_t samplesOfPacket(const AVStream *st, const AVPacket *packet)
{
    const std::int64_t rate = st->codecpar->sample_rate;
    std::int64_t n = packet->duration > 0
        ? av_rescale(packet->duration, std::int64_t(st->time_base.num) * rate, st->time_base.den)
        : 0;
    if (n <= 0)
        n = av_get_audio_frame_duration2(st->codecpar, packet->size);
    return std::max<std::int64_t>(n, 0);
}

} // namespace loopdeck::audio::ffmpeg
