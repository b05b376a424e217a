#pragma once

#include <QString>

#include <memory>

namespace loopdeck {

class ColumnMenu;
class MainWindow;

// A 16-bit stereo 44.1 kHz WAV file of silence.
QString writeSilentWav(const QString &path, double seconds);
// Clicks the item of a popup menu with this caption; false when there is none.
bool chooseMenuItem(ColumnMenu *menu, const QString &caption);
// A main window on the silent output with its data in `data`, whose marker
// questions are answered No; shown unless asked otherwise.
std::unique_ptr<MainWindow> openQuietWindow(const QString &data, bool show = true);
// Asks the window to close as its close button would; true when it accepted.
bool closeWindow(MainWindow &window);

} // namespace loopdeck
