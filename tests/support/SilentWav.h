#pragma once

#include <QString>

#include <cstdint>

namespace loopdeck {

// A 16-bit stereo 44.1 kHz WAV file of silence, `seconds` long; returns `path`.
QString writeSilentWav(const QString &path, double seconds);
// The same, exactly `frames` frames long.
QString writeSilentWavFrames(const QString &path, std::uint32_t frames);
// The same, `frames` long, whose samples are a hole in a sparse file: hours of
// audio that cost no disk and open at once. False when it cannot be written.
bool writeSparseSilentWav(const QString &path, std::int64_t frames);

} // namespace loopdeck
