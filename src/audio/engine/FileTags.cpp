/*
 * Opens a file with libavformat, copies three tags out of its metadata dictionaries and closes it
 * again, keeping no state between calls.
 */
#include "audio/engine/FileTags.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace loopdeck::audio {

namespace {

std::string tagOf(const AVFormatContext *format, const char *key)
{
    // Ogg and FLAC keep Vorbis comments on the stream, the rest on the container.
    if (const AVDictionaryEntry *e = av_dict_get(format->metadata, key, nullptr, 0))
        return e->value;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (const AVDictionaryEntry *e = av_dict_get(format->streams[i]->metadata, key, nullptr, 0))
            return e->value;
    return {};
}

} // namespace

FileTags readFileTags(const std::string &path)
{
    FileTags tags;
    AVFormatContext *format = nullptr;
    // The "file:" prefix keeps a path containing a colon from being read as another protocol; a
    // failed open leaves nothing to close.
    if (avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return tags;
    tags.title = tagOf(format, "title");
    tags.artist = tagOf(format, "artist");
    tags.album = tagOf(format, "album");
    avformat_close_input(&format);
    return tags;
}

} // namespace loopdeck::audio
