#include "WaveTestSupport.h"

#include <QFile>

#include <algorithm>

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
    QByteArray data;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) data.append(char(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { data.append(char(v)); data.append(char(v >> 8)); };
    const auto bytes = std::uint32_t(frames * channels * 2);
    data.append("RIFF"); u32(36 + bytes); data.append("WAVEfmt "); u32(16); u16(1); u16(std::uint16_t(channels));
    u32(std::uint32_t(rate)); u32(std::uint32_t(rate * channels * 2)); u16(std::uint16_t(channels * 2)); u16(16);
    data.append("data"); u32(bytes);
    data.reserve(data.size() + qsizetype(bytes));
    for (std::int64_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            u16(std::uint16_t(sample(k, c)));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

} // namespace loopdeck::test
