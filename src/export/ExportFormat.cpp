/*
 * Ties each export format to its file extension in both directions: the reverse lookup compares
 * against the forward one, so the spellings exist in one place.
 */
#include "export/ExportFormat.h"

#include <algorithm>
#include <cctype>

namespace loopdeck {

const char *extensionOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Wav: return "wav";
    case ExportFormat::Mp3: return "mp3";
    case ExportFormat::Ogg: return "ogg";
    case ExportFormat::Wma: return "wma";
    }
    return "wav";
}

std::optional<ExportFormat> formatOfPath(const std::string &path)
{
    // The dot has to follow the last slash: in "/a.b/song" the dot at 2 comes before the slash at
    // 4, so the path has no extension.
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (ExportFormat f : {ExportFormat::Wav, ExportFormat::Mp3, ExportFormat::Ogg, ExportFormat::Wma}) {
        if (ext == extensionOf(f))
            return f;
    }
    return std::nullopt;
}

} // namespace loopdeck
