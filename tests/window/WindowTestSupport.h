#pragma once

#include <QString>

#include "SilentWav.h"

#include <memory>

namespace loopdeck {

class ColumnMenu;
class MainWindow;

// Clicks the item of a popup menu with this caption; false when there is none.
bool chooseMenuItem(ColumnMenu *menu, const QString &caption);
// A main window on the silent output with its data in `data`, whose marker
// questions are answered No and whose notices fail the test; shown unless asked
// otherwise.
std::unique_ptr<MainWindow> openQuietWindow(const QString &data, bool show = true);
// Asks the window to close as its close button would; true when it accepted.
bool closeWindow(MainWindow &window);

} // namespace loopdeck
