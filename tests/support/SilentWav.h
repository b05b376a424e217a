#pragma once

#include <QString>

namespace loopdeck {

// A 16-bit stereo 44.1 kHz WAV file of silence, `seconds` long; returns `path`.
QString writeSilentWav(const QString &path, double seconds);

} // namespace loopdeck
