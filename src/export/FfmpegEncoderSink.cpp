/*
 * Encodes 16-bit PCM to MP3, Ogg Vorbis or WMA through FFmpeg. Samples pass through a converter
 * into its FIFO, are cut into frames of the size the codec wants, and the resulting packets go to
 * the container. The order is open(), write() as often as needed, then finish(), with
 * m_headerWritten guarding the last two. Errors are kept as text and reported by a false return;
 * FFmpeg objects left by a failure stay until close(), which open() and the destructor both call.
 */
#include "export/FfmpegEncoderSink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <limits>

namespace loopdeck {

namespace {

struct Codec
{
    const char *encoder;
    const char *muxer;
};

Codec codecOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Mp3: return {"libmp3lame", "mp3"};
    case ExportFormat::Ogg: return {"libvorbis", "ogg"};
    case ExportFormat::Wma: return {"wmav2", "asf"};
    case ExportFormat::Wav: break;
    }
    // WAV has no encoder here; the null name makes open() fail with a message.
    return {nullptr, nullptr};
}

const char *formatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Mp3: return "MP3";
    case ExportFormat::Ogg: return "Ogg Vorbis";
    case ExportFormat::Wma: return "WMA";
    case ExportFormat::Wav: break;
    }
    return "WAV";
}

// Fills the encoder's settings; the codec context is not yet open.
void configure(AVCodecContext *c, const EncodeSettings &s)
{
    c->sample_rate = s.rate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->time_base = AVRational{1, s.rate};
    if (s.format == ExportFormat::Ogg) {
        // libvorbis reads the quality as global_quality / FF_QP2LAMBDA / 10.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Quality 3 becomes 3 * 118 = 354, which libvorbis reads back as 0.3.
        c->global_quality = s.quality * FF_QP2LAMBDA;
    } else {
        c->bit_rate = std::int64_t(s.bitrateKbps) * 1000;
    }
}

} // namespace

FfmpegEncoderSink::FfmpegEncoderSink(std::string path, EncodeSettings settings)
    : m_path(std::move(path))
    , m_settings(settings)
{
}

FfmpegEncoderSink::~FfmpegEncoderSink()
{
    close();
}

void FfmpegEncoderSink::close()
{
    // The file handle is closed before the context that points to it is freed. The free functions
    // accept null and reset their pointers, so closing twice is harmless. No trailer is written
    // here; that is finish()'s work.
    if (m_format) {
        if (m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool FfmpegEncoderSink::fail(const std::string &what, int code)
{
    // A code of 0 means the error did not come from FFmpeg, and the text stands alone.
    m_error = code ? what + ": " + ffmpegErrorText(code) : what;
    return false;
}

std::int64_t FfmpegEncoderSink::frameLimit(audio::ChannelInfo) const
{
    // In effect no limit; a quarter of the largest value leaves a caller room to multiply by up to
    // four without overflow.
    return std::numeric_limits<std::int64_t>::max() / 4;
}

std::vector<int> FfmpegEncoderSink::wmaBitrates(int rate, int channels)
{
    // The usual WMA ladder, as far as the encoder opens with it unchanged (it
    // refuses less than 24 kbps and caps blocks that would be too large) and no
    // higher than the uncompressed 16-bit audio itself would take.
    static constexpr int kLadder[] = {320, 256, 192, 160, 128, 96, 80, 64, 48, 40, 32, 24};
    std::vector<int> accepted;
    const AVCodec *codec = avcodec_find_encoder_by_name("wmav2");
    if (!codec)
        return accepted;
    for (int kbps : kLadder) {
        // At 8000 Hz mono the raw audio takes 8000 * 1 * 16 = 128000 bits per second, so 160 kbps
        // is skipped and 128 is still tried.
        if (std::int64_t(kbps) * 1000 > std::int64_t(rate) * channels * 16)
            continue;
        AVCodecContext *c = avcodec_alloc_context3(codec);
        if (!c)
            break;
        EncodeSettings s;
        s.format = ExportFormat::Wma;
        s.rate = rate;
        s.channels = channels;
        s.bitrateKbps = kbps;
        configure(c, s);
        // A positive frame size is required because it is the divisor below.
        if (avcodec_open2(c, codec, nullptr) >= 0 && c->frame_size > 0) {
            // The bitrate the encoder really gives, from its fixed block size. With blocks of 743
            // bytes per 2048 samples at 44100 Hz this is 127993, within 3 percent of 128000, so
            // 128 is accepted. A capped block gives a lower figure and the entry is left out.
            const std::int64_t effective = std::int64_t(c->block_align) * 8 * rate / c->frame_size;
            if (effective * 100 >= std::int64_t(kbps) * 1000 * 97)
                accepted.push_back(kbps);
        }
        avcodec_free_context(&c);
    }
    return accepted;
}

bool FfmpegEncoderSink::open(audio::ChannelInfo info)
{
    // Releases what an earlier or failed open left behind, so the sink can be opened again.
    close();
    m_pts = 0;
    m_headerWritten = false;
    const Codec names = codecOf(m_settings.format);
    if (!names.encoder)
        return fail("not an encoded format", 0);
    if (m_settings.channels < 1 || m_settings.channels > 2 || m_settings.rate <= 0)
        return fail("unsupported channel count or rate", 0);
    const AVCodec *codec = avcodec_find_encoder_by_name(names.encoder);
    if (!codec)
        return fail(std::string("this FFmpeg has no ") + names.encoder + " encoder", 0);

    int rc = avformat_alloc_output_context2(&m_format, nullptr, names.muxer, m_path.c_str());
    if (rc < 0 || !m_format)
        return fail("cannot set up the container", rc);
    m_codec = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_codec || !m_frame || !m_packet)
        return fail("out of memory", 0);
    configure(m_codec, m_settings);
    // Must be set before the codec is opened, since that is when the encoder decides whether its
    // headers go into extradata, where such containers expect them.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0) {
        std::string what = std::string("the ") + formatName(m_settings.format) + " encoder refuses "
                         + std::to_string(m_settings.rate) + " Hz " + (m_settings.channels == 1 ? "mono" : "stereo");
        what += m_settings.format == ExportFormat::Ogg ? " at quality " + std::to_string(m_settings.quality)
                                                       : " at " + std::to_string(m_settings.bitrateKbps) + " kbps";
        return fail(what, rc);
    }
    AVStream *stream = avformat_new_stream(m_format, nullptr);
    if (!stream)
        return fail("out of memory", 0);
    stream->time_base = m_codec->time_base;
    // Copied after the codec is open, so that the frame size and extradata it filled in reach the
    // container.
    rc = avcodec_parameters_from_context(stream->codecpar, m_codec);
    if (rc < 0)
        return fail("cannot set up the stream", rc);

    // The converter is set up before the file is opened for writing, so an input it refuses fails
    // without touching the file.
    if (!m_converter.open(info, {m_settings.rate, m_settings.channels}, PcmConverter::Output::FloatPlanar))
        return fail(m_converter.error(), 0);

    rc = avio_open(&m_format->pb, m_path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return fail("cannot create the file", rc);
    rc = avformat_write_header(m_format, nullptr);
    if (rc < 0)
        return fail("cannot write the file", rc);
    // Set only once the header is out: write() and finish() rely on it as proof that codec,
    // converter and file are all ready.
    m_headerWritten = true;
    return true;
}

bool FfmpegEncoderSink::sendFrame(AVFrame *frame)
{
    // A null frame tells the encoder that no more input comes, and the loop then drains the
    // packets it still holds. While encoding, EAGAIN ends the loop because more input is needed;
    // when draining, EOF does.
    int rc = avcodec_send_frame(m_codec, frame);
    if (rc < 0)
        return fail("encoding failed", rc);
    for (;;) {
        rc = avcodec_receive_packet(m_codec, m_packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return fail("encoding failed", rc);
        m_packet->stream_index = 0;
        // Packets are timed in the codec's time base, one sample per tick, but writing the header
        // may have changed the stream's, so the stream's present value is used.
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_format->streams[0]->time_base);
        rc = av_interleaved_write_frame(m_format, m_packet);
        if (rc < 0)
            return fail("cannot write", rc);
        // Output is buffered, so a failed disk write may show up only in the I/O context's error
        // field.
        if (m_format->pb->error < 0)
            return fail("cannot write", m_format->pb->error);
    }
    return true;
}

// Feeds the encoder whole frames from the converter; with `last`, the rest too:
// as a short last frame where the codec allows one, else padded with silence.
bool FfmpegEncoderSink::encodeFrames(bool last)
{
    AVAudioFifo *fifo = m_converter.fifo();
    const bool variable = m_codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    const bool shortLast = m_codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    // A codec with a fixed frame size gets exactly that; a codec that takes varying sizes is fed
    // 4096 samples at a time.
    const int frameSize = m_codec->frame_size > 0 && !variable ? m_codec->frame_size : 4096;
    // With frames of 1152 and 3000 samples waiting, two frames go out and 696 samples stay for the
    // next call. When last is set they go too, either as a frame of 696 or padded with 456 samples
    // of silence.
    while (av_audio_fifo_size(fifo) >= frameSize || (last && av_audio_fifo_size(fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(fifo));
        // Each round gets a new buffer, as the encoder may still hold a reference to the previous
        // one.
        av_frame_unref(m_frame);
        m_frame->nb_samples = n < frameSize && !shortLast && !variable ? frameSize : n;
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = m_codec->sample_rate;
        int rc = av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        if (rc >= 0)
            rc = av_frame_get_buffer(m_frame, 0);
        if (rc < 0)
            return fail("out of memory", rc);
        if (m_frame->nb_samples > n)
            av_samples_set_silence(m_frame->extended_data, n, m_frame->nb_samples - n, m_settings.channels,
                                   AVSampleFormat(m_frame->format));
        if (av_audio_fifo_read(fifo, reinterpret_cast<void **>(m_frame->extended_data), n) < n)
            return fail("conversion failed", 0);
        m_frame->pts = m_pts;
        // Timestamps count samples, since the time base is 1/rate; padding is counted too.
        m_pts += m_frame->nb_samples;
        if (!sendFrame(m_frame))
            return false;
    }
    return true;
}

bool FfmpegEncoderSink::write(const std::int16_t *samples, std::int64_t frames)
{
    if (!m_headerWritten)
        return fail("the file is not open", 0);
    if (!m_converter.push(samples, frames))
        return fail(m_converter.error(), 0);
    return encodeFrames(false);
}

bool FfmpegEncoderSink::finish()
{
    if (!m_headerWritten)
        return fail("the file is not open", 0);
    // The order matters: flushing moves the converter's remaining samples into the FIFO,
    // encodeFrames empties the FIFO, and the null frame then drains the encoder. Only after that
    // may the trailer be written.
    if (!m_converter.flush())
        return fail(m_converter.error(), 0);
    if (!encodeFrames(true) || !sendFrame(nullptr))
        return false;
    int rc = av_write_trailer(m_format);
    if (rc >= 0 && m_format->pb->error < 0)
        rc = m_format->pb->error;
    // Cleared whether or not the trailer succeeded, so a later write() or finish() is refused.
    m_headerWritten = false;
    if (rc < 0)
        return fail("cannot write", rc);
    // Closed here rather than left to close(), which ignores the return value: the last buffered
    // bytes are written now, and a full disk can still be reported. The pointer becomes null, so
    // close() skips it.
    rc = avio_closep(&m_format->pb);
    if (rc < 0)
        return fail("cannot write", rc);
    return true;
}

} // namespace loopdeck
