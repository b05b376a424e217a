/*
 * Carries rendered 16-bit samples to the file writer, by way of a converter when the target rate
 * or channel count differs from the input. open() settles the target and decides whether a
 * converter exists; write() and finish() follow that choice. Converted samples queue in the
 * converter's FIFO, and drain() empties it into the writer before a successful call returns.
 */
#include "export/WavExportSink.h"

#include "export/FfmpegEncoderSink.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <vector>

namespace loopdeck {

WavExportSink::WavExportSink(std::string path, EncodeSettings settings)
    : m_target{settings.rate, settings.channels}
    , m_writer(std::move(path), audio::PcmFileWriter::Container::Wav)
{
}

audio::ChannelInfo WavExportSink::targetFor(audio::ChannelInfo info) const
{
    return {m_target.rate > 0 ? m_target.rate : info.rate, m_target.channels > 0 ? m_target.channels : info.channels};
}

std::int64_t WavExportSink::frameLimit(audio::ChannelInfo info) const
{
    const audio::ChannelInfo out = targetFor(info);
    // The writer's limit counts output frames, so it is scaled back to input frames. With 48000 Hz
    // in and 44100 Hz out, a limit of 44100 frames becomes 48000.
    const std::int64_t target = m_writer.frameLimit(out);
    if (info.rate <= 0 || info.rate == out.rate)
        return target;
    return std::int64_t(double(target) * info.rate / out.rate);
}

bool WavExportSink::open(audio::ChannelInfo info)
{
    m_error.clear();
    m_converter.reset();
    m_target = targetFor(info);
    if (!(info == m_target)) {
        m_converter = std::make_unique<PcmConverter>();
        if (!m_converter->open(info, m_target, PcmConverter::Output::Int16Interleaved)) {
            m_error = m_converter->error();
            return false;
        }
    }
    return m_writer.open(m_target);
}

bool WavExportSink::drain()
{
    AVAudioFifo *fifo = m_converter->fifo();
    std::vector<std::int16_t> block(std::size_t(4096) * m_target.channels);
    while (const int n = std::min(4096, av_audio_fifo_size(fifo))) {
        // Interleaved output needs a single plane, whatever the channel count.
        void *planes[] = {block.data()};
        if (av_audio_fifo_read(fifo, planes, n) < n) {
            m_error = "conversion failed";
            return false;
        }
        // m_error stays empty here, so error() reports the writer's own reason.
        if (!m_writer.write(block.data(), n))
            return false;
    }
    return true;
}

bool WavExportSink::write(const std::int16_t *samples, std::int64_t frames)
{
    if (!m_converter)
        return m_writer.write(samples, frames);
    if (!m_converter->push(samples, frames)) {
        m_error = m_converter->error();
        return false;
    }
    return drain();
}

bool WavExportSink::finish()
{
    // The flush moves the converter's last samples into the FIFO, so it must come before the last
    // drain and the writer's finish, or the end of the audio would be lost.
    if (m_converter) {
        if (!m_converter->flush()) {
            m_error = m_converter->error();
            return false;
        }
        if (!drain())
            return false;
    }
    return m_writer.finish();
}

std::unique_ptr<audio::PcmSink> makeExportSink(const std::string &path, const EncodeSettings &settings)
{
    if (settings.format == ExportFormat::Wav)
        return std::make_unique<WavExportSink>(path, settings);
    return std::make_unique<FfmpegEncoderSink>(path, settings);
}

} // namespace loopdeck
