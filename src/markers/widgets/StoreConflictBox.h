#pragma once

#include "markers/Asker.h"

class QWidget;

namespace loopdeck {

// The question put when the markers about to be stored were changed by another
// player since they were loaded: a message box with "Keep mine", "Take theirs",
// "Merge" and Cancel (Escape and the close button cancel).
ConflictAsker storeConflictBox(QWidget *parent, const QString &title);

} // namespace loopdeck
