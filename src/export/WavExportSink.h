#pragma once

#include "audio/engine/PcmFileWriter.h"
#include "export/ExportFormat.h"
#include "export/PcmConverter.h"

#include <memory>
#include <string>

namespace loopdeck {

// A 16-bit PCM WAV file at the settings' rate and channels (a 0 keeps the
// rendered rate or channel count). Audio that already has that format goes to
// the file untouched (bit for bit what was rendered); anything else is
// converted first.
//
// Threads: one thread at a time.
class WavExportSink final : public audio::PcmSink
{
public:
    WavExportSink(std::string path, EncodeSettings settings);

    std::int64_t frameLimit(audio::ChannelInfo info) const override;
    bool open(audio::ChannelInfo info) override;
    bool write(const std::int16_t *samples, std::int64_t frames) override;
    bool finish() override;
    std::string error() const override { return m_error.empty() ? m_writer.error() : m_error; }

private:
    bool drain();
    audio::ChannelInfo targetFor(audio::ChannelInfo info) const;

    audio::ChannelInfo m_target;
    audio::PcmFileWriter m_writer;
    std::unique_ptr<PcmConverter> m_converter; // null when no conversion is needed
    std::string m_error;
};

// The sink that writes a file of the settings' format.
std::unique_ptr<audio::PcmSink> makeExportSink(const std::string &path, const EncodeSettings &settings);

} // namespace loopdeck
