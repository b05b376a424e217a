#pragma once

#include "audio/engine/PcmSink.h"
#include "export/ExportFormat.h"
#include "export/PcmConverter.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace loopdeck {

// Encodes rendered audio into an MP3 (libmp3lame, constant bitrate), Ogg Vorbis
// (libvorbis, quality -1 … 10) or WMA (wmav2 in ASF) file in process. The audio
// is converted to the settings' rate and channels first. MP3 files carry the
// encoder delay and padding in their LAME/Xing header and Ogg files end on the
// exact granule position, so a decoder that honours them gets back exactly the
// frames written; ASF records neither, so a WMA file decodes a little longer
// (the codec's delay and the last block's padding).
//
// Every write is checked: a full disk or a size limit fails write() or finish()
// with error() in the system's words. A sink destroyed before finish() leaves
// its partial file for the caller to remove.
//
// Threads: one thread at a time.
class FfmpegEncoderSink final : public audio::PcmSink
{
public:
    FfmpegEncoderSink(std::string path, EncodeSettings settings);
    ~FfmpegEncoderSink() override;
    FfmpegEncoderSink(const FfmpegEncoderSink &) = delete;
    FfmpegEncoderSink &operator=(const FfmpegEncoderSink &) = delete;

    std::int64_t frameLimit(audio::ChannelInfo info) const override;
    bool open(audio::ChannelInfo info) override;
    bool write(const std::int16_t *samples, std::int64_t frames) override;
    bool finish() override;
    std::string error() const override { return m_error; }

    // The WMA bitrates (kbps, highest first) the encoder takes at this rate and
    // channel count without lowering them, up to the rate of the uncompressed
    // audio; empty when it takes none.
    static std::vector<int> wmaBitrates(int rate, int channels);

private:
    bool fail(const std::string &what, int code);
    bool encodeFrames(bool last);
    bool sendFrame(AVFrame *frame);
    void close();

    std::string m_path;
    EncodeSettings m_settings;
    PcmConverter m_converter;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::int64_t m_pts = 0;
    bool m_headerWritten = false;
    std::string m_error;
};

} // namespace loopdeck
