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

std::int64_t WavExportSink::frameLimit(audio::ChannelInfo info) const
{
    const std::int64_t target = m_writer.frameLimit(m_target);
    if (info.rate <= 0 || info.rate == m_target.rate)
        return target;
    return std::int64_t(double(target) * info.rate / m_target.rate);
}

bool WavExportSink::open(audio::ChannelInfo info)
{
    m_error.clear();
    m_converter.reset();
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
        void *planes[] = {block.data()};
        if (av_audio_fifo_read(fifo, planes, n) < n) {
            m_error = "conversion failed";
            return false;
        }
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
