#pragma once

#include <string>

namespace loopdeck::audio {

// The descriptive tags of an audio file (ID3, Vorbis comments, MP4 atoms, ASF),
// UTF-8; empty where the file has none or cannot be read.
struct FileTags
{
    std::string title;
    std::string artist;
    std::string album;
};

// Reads the container's header only (no decoding). Any thread.
FileTags readFileTags(const std::string &path);

} // namespace loopdeck::audio
