#include "WaveTestSupport.h"

#include "audio/engine/PcmFileWriter.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace loopdeck::test {

GeneratedStream::GeneratedStream(int rate, int channels, std::int64_t frames, Sample sample)
    : m_info{rate, channels}
    , m_frames(frames)
    , m_sample(std::move(sample))
{
}

bool GeneratedStream::seek(std::int64_t bytePosition)
{
    if (bytePosition < 0 || bytePosition > length())
        return false;
    m_frame = bytePosition / m_info.bytesPerFrame();
    return true;
}

int GeneratedStream::read(std::int16_t *dst, int maxFrames)
{
    if (onRead)
        onRead();
    const auto n = int(std::min<std::int64_t>(maxFrames, m_frames - m_frame));
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < m_info.channels; ++c)
            *dst++ = m_sample(m_frame + k, c);
    m_frame += n;
    return n;
}

QString writeWav(const QString &path, int rate, int channels, std::int64_t frames,
                 const std::function<std::int16_t(std::int64_t, int)> &sample)
{
    std::vector<std::int16_t> samples;
    samples.reserve(std::size_t(frames * channels));
    for (std::int64_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            samples.push_back(sample(k, c));
    std::string error;
    if (!audio::writeWavFile(QFile::encodeName(path).toStdString(), {rate, channels}, samples.data(), frames, &error))
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << error;
    return path;
}

QString writeClickTrackWav(const QString &path, int channels, int seconds, std::int64_t framesApart)
{
    constexpr int kRate = 44100;
    return writeWav(path, kRate, channels, std::int64_t(seconds) * kRate,
                    [framesApart](std::int64_t frame, int) -> std::int16_t {
                        const std::int64_t since = frame % framesApart;
                        const double t = double(since) / kRate;
                        return since < 660 ? std::int16_t(20000 * std::exp(-t * 300) * std::sin(2 * M_PI * 1500 * t))
                                           : 0;
                    });
}

} // namespace loopdeck::test
