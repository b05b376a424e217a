#pragma once

#include "audio/engine/DecodeStream.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace loopdeck::test {

// A decode stream over samples made by a function of (frame, channel), so long
// files need no memory. onRead runs before every read (to cancel mid-scan, or to
// count reads).
class GeneratedStream final : public audio::DecodeStream
{
public:
    using Sample = std::function<std::int16_t(std::int64_t frame, int channel)>;
    GeneratedStream(int rate, int channels, std::int64_t frames, Sample sample);

    bool isValid() const override { return true; }
    audio::ChannelInfo info() const override { return m_info; }
    std::int64_t length() const override { return m_frames * m_info.bytesPerFrame(); }
    bool seek(std::int64_t bytePosition) override;
    std::int64_t position() const override { return m_frame * m_info.bytesPerFrame(); }
    int read(std::int16_t *dst, int maxFrames) override;

    std::function<void()> onRead;

private:
    audio::ChannelInfo m_info;
    std::int64_t m_frames;
    std::int64_t m_frame = 0;
    Sample m_sample;
};

// A 16-bit PCM WAV file with sample(frame, channel).
QString writeWav(const QString &path, int rate, int channels, std::int64_t frames,
                 const std::function<std::int16_t(std::int64_t, int)> &sample);

// A 44.1 kHz click track: a short decaying 1.5 kHz click every framesApart
// frames (22050: 120 BPM), seconds long, on every channel.
QString writeClickTrackWav(const QString &path, int channels, int seconds, std::int64_t framesApart);

} // namespace loopdeck::test
