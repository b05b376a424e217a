#include "audio/engine/PcmFileWriter.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace loopdeck::audio {

namespace {

void putLe(std::uint8_t *p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

std::array<std::uint8_t, 44> PcmFileWriter::wavHeader(ChannelInfo info, std::uint32_t dataBytes)
{
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    putLe(h.data() + 4, 36 + dataBytes, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLe(h.data() + 16, 16, 4);
    putLe(h.data() + 20, 1, 2);
    putLe(h.data() + 22, std::uint32_t(info.channels), 2);
    putLe(h.data() + 24, std::uint32_t(info.rate), 4);
    putLe(h.data() + 28, std::uint32_t(info.rate * info.bytesPerFrame()), 4);
    putLe(h.data() + 32, std::uint32_t(info.bytesPerFrame()), 2);
    putLe(h.data() + 34, 16, 2);
    std::memcpy(h.data() + 36, "data", 4);
    putLe(h.data() + 40, dataBytes, 4);
    return h;
}

PcmFileWriter::PcmFileWriter(std::string path, Container container)
    : m_path(std::move(path))
    , m_container(container)
{
}

PcmFileWriter::~PcmFileWriter()
{
    if (m_file)
        std::fclose(m_file);
}

std::int64_t PcmFileWriter::frameLimit(ChannelInfo info) const
{
    if (m_container == Container::Raw || info.bytesPerFrame() <= 0)
        return std::numeric_limits<std::int64_t>::max();
    return kMaxWavDataBytes / info.bytesPerFrame();
}

bool PcmFileWriter::failed()
{
    m_error = std::strerror(errno ? errno : EIO);
    return false;
}

bool PcmFileWriter::writeBytes(const void *data, std::size_t bytes)
{
    errno = 0;
    return std::fwrite(data, 1, bytes, m_file) == bytes || failed();
}

bool PcmFileWriter::open(ChannelInfo info)
{
    m_info = info;
    m_dataBytes = 0;
    errno = 0;
    m_file = std::fopen(m_path.c_str(), "wb");
    if (!m_file)
        return failed();
    if (m_container == Container::Wav) {
        const auto header = wavHeader(info, 0);
        return writeBytes(header.data(), header.size());
    }
    return true;
}

bool PcmFileWriter::write(const std::int16_t *samples, std::int64_t frames)
{
    if (!m_file) {
        m_error = "the file is not open";
        return false;
    }
    const std::int64_t bytes = frames * m_info.bytesPerFrame();
    if (m_container == Container::Wav && m_dataBytes + bytes > kMaxWavDataBytes) {
        m_error = "too long for a WAV file";
        return false;
    }
    bool ok;
    if constexpr (std::endian::native == std::endian::little) {
        ok = writeBytes(samples, std::size_t(bytes));
    } else {
        // WAV and raw output are little-endian on every platform.
        std::vector<std::uint8_t> le(static_cast<std::size_t>(bytes));
        for (std::size_t i = 0; i < le.size() / 2; ++i)
            putLe(le.data() + 2 * i, std::uint16_t(samples[i]), 2);
        ok = writeBytes(le.data(), le.size());
    }
    if (ok)
        m_dataBytes += bytes;
    return ok;
}

bool PcmFileWriter::finish()
{
    if (!m_file) {
        m_error = "the file is not open";
        return false;
    }
    bool ok = true;
    if (m_container == Container::Wav) {
        const auto header = wavHeader(m_info, std::uint32_t(m_dataBytes));
        errno = 0;
        ok = (std::fseek(m_file, 0, SEEK_SET) == 0 || failed()) && writeBytes(header.data(), header.size());
    }
    errno = 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (ok && !closed)
        return failed();
    return ok;
}

bool writeWavFile(const std::string &path, ChannelInfo info, const std::int16_t *samples, std::int64_t frames,
                  std::string *error)
{
    PcmFileWriter writer(path, PcmFileWriter::Container::Wav);
    const bool ok = frames <= writer.frameLimit(info) && writer.open(info) && writer.write(samples, frames)
        && writer.finish();
    if (!ok && error)
        *error = writer.error().empty() ? std::string("too long for a WAV file") : writer.error();
    return ok;
}

} // namespace loopdeck::audio
