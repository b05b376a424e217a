#include "audio/engine/DecodeStream.h"

namespace loopdeck::audio {

namespace {

class NullStream final : public DecodeStream
{
public:
    bool isValid() const override { return false; }
    ChannelInfo info() const override { return {}; }
    std::int64_t length() const override { return 0; }
    bool seek(std::int64_t) override { return false; }
    std::int64_t position() const override { return 0; }
    int read(std::int16_t *, int) override { return -1; }
};

} // namespace

std::unique_ptr<DecodeStream> makeNullStream()
{
    return std::make_unique<NullStream>();
}

std::unique_ptr<DecodeStream> openDecodeStream(const std::string &)
{
    // The FFmpeg and Vorbis decoders replace this.
    return makeNullStream();
}

} // namespace loopdeck::audio
