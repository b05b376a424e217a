#pragma once

#include "audio/engine/DecodeStream.h"

#include <vector>

namespace loopdeck::audio {

// A decode stream over PCM already in memory: a MIDI file rendered through the
// soundfont, or generated signals. Same contract as every DecodeStream.
class MemoryStream final : public DecodeStream
{
public:
    MemoryStream(ChannelInfo info, std::vector<std::int16_t> samples);

    bool isValid() const override { return m_info.channels > 0 && m_info.rate > 0; }
    ChannelInfo info() const override { return m_info; }
    std::int64_t length() const override;
    bool seek(std::int64_t bytePosition) override;
    std::int64_t position() const override { return m_frame * m_info.bytesPerFrame(); }
    int read(std::int16_t *dst, int maxFrames) override;

private:
    ChannelInfo m_info;
    std::vector<std::int16_t> m_samples;
    std::int64_t m_frame = 0;
};

} // namespace loopdeck::audio
