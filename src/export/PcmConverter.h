#pragma once

#include "audio/engine/DecodeStream.h"

#include <cstdint>
#include <string>

struct SwrContext;
struct AVAudioFifo;

namespace loopdeck {

// Turns rendered 16-bit interleaved audio into the sample format, rate and
// channel count a file is written in (FFmpeg's swresample with the soxr
// resampler; mono is the mean of the channels). The length stays exact: after
// flush() exactly round(input frames × output rate / input rate) frames have
// come out, so an exported range is the chosen range at the new rate.
//
// Output collects in fifo(), where the caller takes it in the blocks it needs.
// Threads: one thread at a time.
class PcmConverter
{
public:
    enum class Output { Int16Interleaved, FloatPlanar };

    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter &) = delete;
    PcmConverter &operator=(const PcmConverter &) = delete;

    // False with error() set when swresample refuses the formats.
    bool open(audio::ChannelInfo in, audio::ChannelInfo out, Output format);
    bool push(const std::int16_t *samples, std::int64_t frames);
    // Drains the resampler and pads or trims its tail to the exact length.
    bool flush();

    AVAudioFifo *fifo() const { return m_fifo; }
    std::string error() const { return m_error; }

private:
    // Converts and keeps at most maxOut frames; the frames converted, or -1.
    int append(const std::uint8_t **in, int inFrames, std::int64_t maxOut);

    SwrContext *m_swr = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    audio::ChannelInfo m_in, m_out;
    int m_sampleFormat = 0; // AVSampleFormat
    std::int64_t m_inFrames = 0, m_outFrames = 0;
    std::string m_error;
};

// An FFmpeg error code in words.
std::string ffmpegErrorText(int code);

} // namespace loopdeck
