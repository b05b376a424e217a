#pragma once

#include "audio/engine/PcmSink.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace loopdeck::audio {

// The one writer of 16-bit PCM files: a canonical 44-byte-header WAV file, or
// raw samples without a header. Streaming: a WAV header is written first with
// zero sizes and patched when the file is finished, so the length need not be
// known in advance. Every write is checked; a failure leaves error() saying why
// (the system's words, e.g. "No space left on device").
//
// Threads: one thread at a time.
class PcmFileWriter final : public PcmSink
{
public:
    enum class Container { Wav, Raw };

    // The most data bytes a WAV file can describe (its RIFF size is 32-bit).
    static constexpr std::int64_t kMaxWavDataBytes = 0xFFFFFFFFLL - 36;

    // The canonical header of a 16-bit PCM WAV file holding dataBytes of samples.
    static std::array<std::uint8_t, 44> wavHeader(ChannelInfo info, std::uint32_t dataBytes);

    // path is in the file system's encoding (UTF-8 on Linux).
    PcmFileWriter(std::string path, Container container);
    // A file not finished is closed as it stands (a WAV file then says 0 bytes).
    ~PcmFileWriter() override;
    PcmFileWriter(const PcmFileWriter &) = delete;
    PcmFileWriter &operator=(const PcmFileWriter &) = delete;

    std::int64_t frameLimit(ChannelInfo info) const override;
    bool open(ChannelInfo info) override;
    bool write(const std::int16_t *samples, std::int64_t frames) override;
    bool finish() override;
    std::string error() const override { return m_error; }

    std::int64_t dataBytes() const { return m_dataBytes; }

private:
    bool failed();
    bool writeBytes(const void *data, std::size_t bytes);

    std::string m_path;
    Container m_container;
    ChannelInfo m_info;
    std::FILE *m_file = nullptr;
    std::int64_t m_dataBytes = 0;
    std::string m_error;
};

// Writes a whole 16-bit PCM WAV file at once; false with *error set on failure.
bool writeWavFile(const std::string &path, ChannelInfo info, const std::int16_t *samples, std::int64_t frames,
                  std::string *error = nullptr);

} // namespace loopdeck::audio
