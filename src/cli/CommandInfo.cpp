// loopdeck-cli info FILE: the decoded format and length, as one JSON object.

#include "cli/Commands.h"
#include "common/PathCodec.h"

#include "audio/engine/MidiStream.h"
#include "audio/engine/SourceFactory.h"
#include "common/FileKey.h"

#include <QFile>

#include <cinttypes>
#include <cstdio>

namespace loopdeck::cli {

int runInfo(int argc, char *argv[])
{
    if (argc != 1)
        return usageError("usage: loopdeck-cli info FILE");
    const char *path = argv[0];
    const auto stream = audio::openSource(path).stream;
    if (!stream->isValid())
        return fail("cannot open '%s' as audio", path);

    const audio::ChannelInfo info = stream->info();
    const std::int64_t length = stream->length();
    const std::int64_t frames = length / info.bytesPerFrame();
    const std::uint64_t key = fileKey(decodePath(path), std::uint64_t(length));
    std::printf("{\"rate\":%d,\"channels\":%d,\"streamLength\":%" PRId64 ",\"frameCount\":%" PRId64
                ",\"seconds\":%.6f,\"fileKey\":%" PRIu64,
                info.rate, info.channels, length, frames, double(frames) / info.rate, key);
    if (const auto *midi = dynamic_cast<const audio::MidiStream *>(stream.get())) {
        // Cut at the longest length, and how many lyric syllables a karaoke file has.
        std::printf(",\"midi\":{\"capped\":%s,\"lyrics\":%zu}", midi->song().capped ? "true" : "false",
                    midi->song().lyrics.size());
    }
    std::printf("}\n");
    return 0;
}

} // namespace loopdeck::cli
