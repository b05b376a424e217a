// loopdeck-cli info FILE [--json]: the decoded format and length, as one JSON
// object (always: --json is taken so that every printing command answers to it).

#include "cli/Commands.h"
#include "common/PathCodec.h"

#include "audio/engine/MidiStream.h"
#include "audio/engine/SourceFactory.h"
#include "common/FileKey.h"

#include <QFile>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace loopdeck::cli {

int runInfo(int argc, char *argv[])
{
    const char *path = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            continue;
        // Any other word is the file, even one that starts with a dash.
        if (path)
            return usageError("usage: loopdeck-cli info FILE [--json]");
        path = argv[i];
    }
    if (!path)
        return usageError("usage: loopdeck-cli info FILE [--json]");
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
