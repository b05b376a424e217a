#include "audio/engine/DecodeStream.h"

#include "audio/engine/FfmpegDecodeStream.h"
#include "audio/engine/VorbisDecodeStream.h"

#include <cstdio>
#include <cstring>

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

// Ogg is recognised by its content, not its name, so a renamed file still gets the
// exact Vorbis decoder.
bool startsWithOggPage(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    const bool ogg = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    std::fclose(f);
    return ogg;
}

} // namespace

std::unique_ptr<DecodeStream> makeNullStream()
{
    return std::make_unique<NullStream>();
}

std::unique_ptr<DecodeStream> openDecodeStream(const std::string &path)
{
    if (startsWithOggPage(path)) {
        if (auto vorbis = VorbisDecodeStream::open(path))
            return vorbis;
    }
    if (auto stream = FfmpegDecodeStream::open(path))
        return stream;
    return makeNullStream();
}

} // namespace loopdeck::audio
