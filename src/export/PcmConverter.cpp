/*
 * Converts 16-bit interleaved blocks through a swresample context and queues the result in an
 * audio FIFO for the caller to take. push() and flush() both go through append(), which converts
 * into a temporary buffer and copies what may be kept into the FIFO. Two running counts, input
 * frames taken and output frames queued, let flush() work out the exact final length and trim or
 * pad to it. open() must have succeeded before the first push(), and flush() comes after the last.
 */
#include "export/PcmConverter.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace loopdeck {

std::string ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

PcmConverter::~PcmConverter()
{
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

bool PcmConverter::open(audio::ChannelInfo in, audio::ChannelInfo out, Output format)
{
    m_in = in;
    m_out = out;
    m_inFrames = m_outFrames = 0;
    const AVSampleFormat outFormat = format == Output::FloatPlanar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    m_sampleFormat = outFormat;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, in.channels);
    av_channel_layout_default(&outLayout, out.channels);
    int rc = swr_alloc_set_opts2(&m_swr, &outLayout, outFormat, out.rate, &inLayout, AV_SAMPLE_FMT_S16, in.rate, 0,
                                 nullptr);
    if (rc >= 0) {
        // soxr for any rate change; a downmix scaled so it cannot clip (stereo
        // to mono is (L + R) / 2), an upmix copies.
        av_opt_set_int(m_swr, "resampler", SWR_ENGINE_SOXR, 0);
        // Both options must be set before swr_init(), which builds the resampler and the mixing
        // matrix from them.
        av_opt_set_double(m_swr, "rematrix_maxval", 1.0, 0);
        rc = swr_init(m_swr);
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0) {
        m_error = "cannot convert " + std::to_string(in.rate) + " Hz to " + std::to_string(out.rate)
                + " Hz: " + ffmpegErrorText(rc);
        return false;
    }
    // 8192 frames is only the starting size: av_audio_fifo_write() grows the FIFO when a write
    // needs more.
    m_fifo = av_audio_fifo_alloc(outFormat, out.channels, 8192);
    if (!m_fifo) {
        m_error = "out of memory";
        return false;
    }
    return true;
}

int PcmConverter::append(const std::uint8_t **in, int inFrames, std::int64_t maxOut)
{
    // An upper bound that includes what the resampler still holds, so one swr_convert() call into
    // this much room leaves no output behind for lack of space.
    const int room = swr_get_out_samples(m_swr, inFrames);
    if (room < 0) {
        m_error = ffmpegErrorText(room);
        return -1;
    }
    if (room == 0)
        return 0;
    std::uint8_t **planes = nullptr;
    int rc = av_samples_alloc_array_and_samples(&planes, nullptr, m_out.channels, room,
                                                AVSampleFormat(m_sampleFormat), 0);
    if (rc < 0) {
        m_error = ffmpegErrorText(rc);
        return -1;
    }
    rc = swr_convert(m_swr, planes, room, in, inFrames);
    if (rc >= 0) {
        // Frames past maxOut are converted but dropped. The return value still counts them, so
        // flush() keeps draining after the limit is reached.
        const int keep = int(std::min<std::int64_t>(rc, std::max<std::int64_t>(0, maxOut)));
        if (keep > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(planes), keep) < keep)
            rc = AVERROR(ENOMEM);
        else
            m_outFrames += keep;
    }
    // The samples are one allocation that starts at planes[0], and the pointer array is a second
    // one, so the samples have to be freed first.
    av_freep(&planes[0]);
    av_freep(&planes);
    if (rc < 0) {
        m_error = ffmpegErrorText(rc);
        return -1;
    }
    return rc;
}

bool PcmConverter::push(const std::int16_t *samples, std::int64_t frames)
{
    m_inFrames += frames;
    const auto *in = reinterpret_cast<const std::uint8_t *>(samples);
    // The resampler holds its delay back, so nothing comes out early that the
    // exact length could have to drop.
    return append(&in, int(frames), std::numeric_limits<std::int64_t>::max()) >= 0;
}

bool PcmConverter::flush()
{
    // For example, 1000 frames from 44100 to 48000 Hz give 1088.44, so 1088. Equal rates skip the
    // floating-point step.
    const std::int64_t exact = m_in.rate == m_out.rate
        ? m_inFrames
        : std::int64_t(std::llround(double(m_inFrames) * m_out.rate / m_in.rate));
    // Null input tells swresample that the input has ended; each call returns more of the
    // held-back tail until one yields 0.
    for (int produced = 1; produced > 0;) {
        produced = append(nullptr, 0, exact - m_outFrames);
        if (produced < 0)
            return false;
    }
    // The resampler came out short of the exact length, so silence fills the gap.
    if (m_outFrames < exact) {
        const int missing = int(exact - m_outFrames);
        std::uint8_t **planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, m_out.channels, missing,
                                               AVSampleFormat(m_sampleFormat), 0) < 0) {
            m_error = "out of memory";
            return false;
        }
        av_samples_set_silence(planes, 0, missing, m_out.channels, AVSampleFormat(m_sampleFormat));
        const int written = av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(planes), missing);
        av_freep(&planes[0]);
        av_freep(&planes);
        if (written < missing) {
            m_error = "out of memory";
            return false;
        }
        m_outFrames = exact;
    }
    return true;
}

} // namespace loopdeck
