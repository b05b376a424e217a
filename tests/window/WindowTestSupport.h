#pragma once

#include <QString>

namespace loopdeck {

class ColumnMenu;

// A 16-bit stereo 44.1 kHz WAV file of silence.
QString writeSilentWav(const QString &path, double seconds);
// Clicks the item of a popup menu with this caption; false when there is none.
bool chooseMenuItem(ColumnMenu *menu, const QString &caption);

} // namespace loopdeck
