#pragma once

#include "audio/engine/DecodeStream.h"

#include <cstdint>
#include <string>

namespace loopdeck::audio {

// Where rendered or decoded audio goes: a WAV or raw file today, an encoder for
// the export formats next. 16-bit interleaved samples at the source's format.
//
// Threads: one thread at a time (the one that renders into it).
class PcmSink
{
public:
    virtual ~PcmSink() = default;

    // The most frames the sink can hold in this format (a WAV file's sizes are
    // 32-bit); callers check before they start.
    virtual std::int64_t frameLimit(ChannelInfo info) const = 0;
    // Starts the output. False with error() set when it cannot be created.
    virtual bool open(ChannelInfo info) = 0;
    // Appends frames. False with error() set on a failed write.
    virtual bool write(const std::int16_t *samples, std::int64_t frames) = 0;
    // Completes the output (sizes, trailers) and closes it. False with error()
    // set when that fails.
    virtual bool finish() = 0;
    // Why the last call failed, in words for the user.
    virtual std::string error() const = 0;
};

} // namespace loopdeck::audio
