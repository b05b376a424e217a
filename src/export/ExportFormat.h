#pragma once

#include <optional>
#include <string>

namespace loopdeck {

// The four formats an export writes and the choices each one takes. Plain data:
// the settings model fills it, the encoders read it.
enum class ExportFormat { Wav, Mp3, Ogg, Wma };

struct EncodeSettings
{
    ExportFormat format = ExportFormat::Wav;
    int rate = 44100;      // Hz of the file written
    int channels = 2;      // 1 or 2
    int bitrateKbps = 128; // MP3 (constant bitrate) and WMA
    int quality = 3;       // Ogg Vorbis, -1 (smallest) … 10 (best)
};

// "wav", "mp3", "ogg", "wma".
const char *extensionOf(ExportFormat format);
// The format a file name asks for by its extension (letter case ignored);
// nothing for any other name.
std::optional<ExportFormat> formatOfPath(const std::string &path);

} // namespace loopdeck
