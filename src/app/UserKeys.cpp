/*
 * Merges the chords a user chose with the registry's declared keys and answers questions about the
 * resulting table. keyBindingsFor() builds a complete table and applyUserKeys() installs it.
 * chordsOf() and actionsUsingKey() read the installed table, not a Bindings object, so they see a
 * change only once it has been applied. assignKey() reads that same table but edits only the
 * Bindings passed in, which the caller then has to apply.
 */
#include "app/UserKeys.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

using control::KeyChord;

namespace {

KeyRow rowFor(const KeyRow &rules, const KeyChord &chord)
{
    // Event, focus and repeat rules carry over; only keys and modifiers are replaced. The second
    // key slot is emptied because each chord gets its own row.
    KeyRow row = rules;
    row.keys = {KeyRow::Key{chord.key, chord.keypad, true}, KeyRow::Key{}};
    row.mods = KeyRow::Mods::Exact;
    row.exactMods = chord.modifiers;
    return row;
}

// The rules of a key for an action the default table gives no key: on press,
// with any focus, once per press.
KeyRow plainRules()
{
    // The first table row is only a starting value, so a field not reset here or in rowFor() keeps
    // that row's setting.
    KeyRow row = keyCommandTable().front();
    row.event = KeyRow::Event::Down;
    row.focus = KeyRow::Focus::Any;
    row.repeat = KeyRow::Repeat::No;
    row.beforeView = false;
    row.section = KeyRow::Section::None;
    row.cardText = nullptr;
    row.menuText = nullptr;
    row.menuGap = 0;
    return row;
}

} // namespace

QString keyLeaderOf(const QString &id)
{
    if (id == ActionRegistry::idOf(KeyCommand::ShowPlayPressed))
        return ActionRegistry::idOf(KeyCommand::PlayPause);
    if (id == ActionRegistry::idOf(KeyCommand::ShowStopPressed))
        return ActionRegistry::idOf(KeyCommand::Restart);
    if (id == ActionRegistry::idOf(KeyCommand::ShowMarkers))
        return ActionRegistry::idOf(KeyCommand::HideMarkers);
    return id;
}

bool isListedForKeys(const ActionRegistry &registry, const QString &id)
{
    const ActionRegistry::Action *a = registry.find(id);
    return a && !a->takesValue && keyLeaderOf(id) == id;
}

std::vector<KeyBinding> keyBindingsFor(const ActionRegistry &registry, const control::Bindings &bindings)
{
    std::vector<KeyBinding> out;
    QSet<QString> placed;
    // The defaults are every key declared, not only the key table's: actions
    // added beside it (the beat grid's, "missed it") keep their keys.
    for (const KeyBinding &declared : registry.defaultKeyBindings()) {
        const KeyRow &row = declared.when;
        const QString &id = declared.action;
        const QString leader = keyLeaderOf(id);
        const auto user = bindings.keys.constFind(leader);
        // No entry and an empty list differ: without an entry the default row stays, while an
        // empty list adds no row and leaves the action without keys.
        if (user == bindings.keys.cend()) {
            out.push_back({row, id});
            continue;
        }
        for (const KeyChord &chord : *user)
            out.push_back({rowFor(row, chord), id});
        // Marked even for an empty list, so the loop below adds plain rows only for actions
        // without a declared key.
        placed.insert(leader);
    }
    for (auto it = bindings.keys.cbegin(); it != bindings.keys.cend(); ++it) {
        if (placed.contains(it.key()) || !isListedForKeys(registry, it.key()))
            continue; // an action this version does not have stays in the file, unused
        for (const KeyChord &chord : it.value())
            out.push_back({rowFor(plainRules(), chord), it.key()});
    }
    return out;
}

void applyUserKeys(ActionRegistry &registry, const control::Bindings &bindings)
{
    // Built from the declared defaults, not the installed table, so applying repeatedly does not
    // pile up rows.
    registry.setKeyBindings(keyBindingsFor(registry, bindings));
}

QList<KeyChord> chordsOf(const ActionRegistry &registry, const QString &id)
{
    QList<KeyChord> chords;
    for (const KeyBinding &b : registry.keyBindings()) {
        if (b.action != id)
            continue;
        const KeyRow &row = b.when;
        Qt::KeyboardModifiers mods;
        // Under any other modifier rule the chord is reported as the bare key.
        if (row.mods == KeyRow::Mods::Exact)
            mods = row.exactMods;
        else if (row.mods == KeyRow::Mods::CtrlOnly || row.mods == KeyRow::Mods::WithCtrl)
            mods = Qt::ControlModifier;
        for (const KeyRow::Key &k : row.keys) {
            if (k.key == 0 || !k.shown)
                continue;
            const KeyChord chord{k.key, mods, k.keypad};
            if (!chords.contains(chord))
                chords.append(chord);
        }
    }
    return chords;
}

QStringList actionsUsingKey(const ActionRegistry &registry, const KeyChord &chord, const QString &except)
{
    Qt::KeyboardModifiers mods = chord.modifiers;
    // A chord keeps the keypad apart from its modifiers, but keyRowApplies() expects it among
    // them.
    if (chord.keypad)
        mods |= Qt::KeypadModifier;
    QStringList users;
    for (const KeyBinding &b : registry.keyBindings()) {
        const QString leader = keyLeaderOf(b.action);
        if (leader == except || users.contains(leader))
            continue;
        for (KeyFocus focus : {KeyFocus::Other, KeyFocus::Waveform, KeyFocus::FileList}) {
            if (keyRowApplies(b.when, chord.key, mods, focus)) {
                users.append(leader);
                break;
            }
        }
    }
    return users;
}

void assignKey(const ActionRegistry &registry, control::Bindings &bindings, const QString &id, const KeyChord &chord,
               bool add, const QStringList &takenFrom)
{
    for (const QString &other : takenFrom) {
        QList<KeyChord> keys = chordsOf(registry, other);
        keys.removeAll(chord);
        // A default key of the same key with other modifier rules goes too:
        // whatever ran the other action with this key no longer does.
        Qt::KeyboardModifiers mods = chord.modifiers;
        if (chord.keypad)
            mods |= Qt::KeypadModifier;
        // For example, if a row shows K but also accepts Shift+K, taking Shift+K removes nothing
        // above, so K itself is dropped here.
        for (const KeyBinding &b : registry.keyBindings())
            if (keyLeaderOf(b.action) == other
                && std::any_of(b.when.keys.begin(), b.when.keys.end(), [&](const KeyRow::Key &k) { return k.key == chord.key; })
                && keyRowApplies(b.when, chord.key, mods, KeyFocus::Other))
                keys.removeIf([&](const KeyChord &c) { return c.key == chord.key && c.keypad == chord.keypad; });
        // Stored even when empty, which keeps the default keys from coming back.
        bindings.keys[other] = keys;
    }
    // An entry replaces the defaults entirely, so adding B to a default A has to store both A and
    // B.
    QList<KeyChord> keys = add ? chordsOf(registry, id) : QList<KeyChord>{};
    if (!keys.contains(chord))
        keys.append(chord);
    bindings.keys[id] = keys;
}

} // namespace loopdeck
