#pragma once

#include "ui/ColumnMenu.h"

#include <QList>

namespace loopdeck {

// The items of the speed, pitch and fine-tune menus. Each item carries its value:
// speed items the offset from 100 %, pitch and fine-tune items semitones.
QList<ColumnMenu::Item> speedMenuItems();
QList<ColumnMenu::Item> pitchMenuItems();
QList<ColumnMenu::Item> fineTuneMenuItems();
// The fine-tune hints, set each time the menu opens (whole cents).
void refreshFineTuneHints(QList<ColumnMenu::Item> &items);

// Which value a choice from the speed or pitch menu sets.
enum class ShiftTarget { Current = 0, TrainerStart = 1, TrainerEnd = 2 };

} // namespace loopdeck
