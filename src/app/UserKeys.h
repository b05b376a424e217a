#pragma once

#include "app/ActionRegistry.h"
#include "control/Bindings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace loopdeck {

// The user's keys on top of the default key table. An action the user gave
// keys to gets rows of its own, one per key, with the rules of its default row
// (pressed or let go, which focus, how repeats count) and exactly the
// modifiers pressed; an action the user did not touch keeps its default rows.
// A row that only shows a button pressed while its key is down (Space, X, Q)
// follows the keys of the action it belongs to.

// The id of the action whose keys this one's follow (itself for most).
QString keyLeaderOf(const QString &id);
// Whether the keys window lists the action (not the followers, not value actions).
bool isListedForKeys(const ActionRegistry &registry, const QString &id);
// The registry's key table for these bindings.
std::vector<KeyBinding> keyBindingsFor(const ActionRegistry &registry, const control::Bindings &bindings);
// Puts the key table for these bindings in place.
void applyUserKeys(ActionRegistry &registry, const control::Bindings &bindings);
// The keys an action has now.
QList<control::KeyChord> chordsOf(const ActionRegistry &registry, const QString &id);
// The listed actions other than `except` (and its followers) that this key
// runs now, with any focus.
QStringList actionsUsingKey(const ActionRegistry &registry, const control::KeyChord &chord, const QString &except);
// Gives `id` the key (in place of its keys, or beside them with `add`); the
// actions in `takenFrom` lose it. Their keys become the user's own.
void assignKey(const ActionRegistry &registry, control::Bindings &bindings, const QString &id,
               const control::KeyChord &chord, bool add, const QStringList &takenFrom);

} // namespace loopdeck
