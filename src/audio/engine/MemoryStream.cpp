/*
 * Serves 16-bit PCM from a vector: seek and read move one shared frame cursor, while lengths and
 * positions are given in bytes.
 */
#include "audio/engine/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace loopdeck::audio {

MemoryStream::MemoryStream(ChannelInfo info, std::vector<std::int16_t> samples)
    : m_info(info)
    , m_samples(std::move(samples))
{
    // Drops a trailing partial frame: 7 stereo samples become 6.
    if (m_info.channels > 0)
        m_samples.resize(m_samples.size() - m_samples.size() % std::size_t(m_info.channels));
}

std::int64_t MemoryStream::length() const
{
    return isValid() ? std::int64_t(m_samples.size()) * 2 : 0;
}

bool MemoryStream::seek(std::int64_t bytePosition)
{
    if (!isValid() || bytePosition < 0 || bytePosition > length())
        return false;
    // A position inside a frame rounds down to that frame's start.
    m_frame = bytePosition / m_info.bytesPerFrame();
    return true;
}

int MemoryStream::read(std::int16_t *dst, int maxFrames)
{
    if (!isValid())
        return -1;
    const std::int64_t total = std::int64_t(m_samples.size()) / m_info.channels;
    // Zero at the end or for a negative maxFrames; -1 means only an invalid stream.
    const auto n = int(std::clamp<std::int64_t>(total - m_frame, 0, std::max(maxFrames, 0)));
    std::memcpy(dst, m_samples.data() + m_frame * m_info.channels, std::size_t(n) * m_info.channels * 2);
    m_frame += n;
    return n;
}

} // namespace loopdeck::audio
