/*
 * Defines the key rows at compile time, writes them out for menus and the shortcuts card, and
 * turns key strokes into actions. A stroke enters KeyDispatcher through press or release and is
 * compared with the registry's current bindings, not with the table, by small tests on key,
 * modifiers and focus. Each row that passes runs its action through the registry, followed by the
 * m_afterKey callback if one is set. The two calls share m_pressedWith: a press at the window
 * stage records its modifiers, and the release uses the record up.
 */
#include "app/KeyCommands.h"

#include "app/ActionRegistry.h"

#include "common/SteadyClock.h"
#include "control/KeyChord.h"

#include <QStringList>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

using C = KeyCommand;
using R = KeyRow;
using M = KeyRow::Mods;
using E = KeyRow::Event;
using F = KeyRow::Focus;
using P = KeyRow::Repeat;
using S = KeyRow::Section;

// The flags are keypad (matches only a stroke with KeypadModifier) and shown (appears in labels).
// hidden() matches as key() does but stays out of the labels, so LoopHere answers both Return and
// Enter and is labelled with Return alone.
constexpr R::Key key(int k) { return {k, false, true}; }
constexpr R::Key keypad(int k) { return {k, true, true}; }
constexpr R::Key hidden(int k) { return {k, false, false}; }
// Fills a row's second slot with an empty Key, which keyMatches and keyLabel skip because its code
// is 0.
constexpr std::array<R::Key, 2> one(R::Key k) { return {k, R::Key{}}; }

// clang-format off
constexpr std::array kTable{
    R{C::HintsWindow, one(key(Qt::Key_F1)), M::Any, E::Down, F::Any, P::No, false, S::Help, u"Show hints window", u"Show hints window", 4},
    R{C::ShortcutsWindow, one(key(Qt::Key_F3)), M::Any, E::Down, F::Any, P::No, false, S::Help, u"Show keyboad shortcuts", u"Show keyboard shortcuts", 4},

    // Space and X show their button pressed while down and act when let go.
    R{C::ShowPlayPressed, one(key(Qt::Key_Space)), M::Any, E::Down, F::Any, P::Yes, false, S::None, nullptr, nullptr, 0},
    R{C::PlayPause, one(key(Qt::Key_Space)), M::Any, E::Up, F::Any, P::No, false, S::Player, u"Play/Pause", nullptr, 0},
    R{C::ShowStopPressed, one(key(Qt::Key_X)), M::Any, E::Down, F::Any, P::Yes, false, S::None, nullptr, nullptr, 0},
    R{C::Restart, one(key(Qt::Key_X)), M::Any, E::Up, F::Any, P::No, false, S::Player, u"Go to the beginning (restart)", nullptr, 0},
    R{C::JumpForward, one(key(Qt::Key_Right)), M::Any, E::Down, F::Waveform, P::Yes, true, S::Player, u"Jump forward (3sec)", nullptr, 0},
    R{C::JumpBackward, one(key(Qt::Key_Left)), M::Any, E::Down, F::Waveform, P::Yes, true, S::Player, u"Jump backward(3sec)", nullptr, 0},
    R{C::NextMarker, one(key(Qt::Key_Tab)), M::Any, E::Down, F::Waveform, P::Yes, true, S::Player, u"Jump to next marker", nullptr, 0},
    R{C::PreviousMarker, one(key(Qt::Key_Backspace)), M::Any, E::Down, F::Any, P::Yes, false, S::Player, u"Jump to previous marker", nullptr, 0},
    R{C::LoopHere, {key(Qt::Key_Return), hidden(Qt::Key_Enter)}, M::Any, E::Down, F::Any, P::Yes, false, S::Player, u"Loop region at current position", nullptr, 0},

    R{C::ZoomOutFull, one(key(Qt::Key_Escape)), M::Any, E::Down, F::Any, P::No, false, S::Waveform, u"Zoom out full", nullptr, 0},
    // S and F5 act when let go, so a held key acts once.
    R{C::RebuildWaveform, one(key(Qt::Key_F5)), M::Any, E::Up, F::Any, P::No, false, S::Waveform, u"Rebuild waveform", u"Rebuild waveform", 4},
    R{C::InvertColors, one(key(Qt::Key_I)), M::None, E::Down, F::Any, P::No, false, S::Waveform, u"Invert selection color", u"Invert selection colors", 5},
    R{C::SimpleWaveform, one(key(Qt::Key_S)), M::None, E::Up, F::Any, P::No, false, S::Waveform, u"Simple waveform", u"Simple waveform", 4},
    R{C::HideMarkers, one(key(Qt::Key_Q)), M::Any, E::Down, F::Any, P::Yes, false, S::Waveform, u"Hide markers (while key is down)", nullptr, 0},
    R{C::ShowMarkers, one(key(Qt::Key_Q)), M::Any, E::Up, F::Any, P::No, false, S::None, nullptr, nullptr, 0},
    R{C::Overview, one(key(Qt::Key_Z)), M::None, E::Down, F::Any, P::No, false, S::Waveform, u"Show waveform overview (zoom area)", u"Waveform overview (zoom)", 5},

    R{C::InsertMarker, one(key(Qt::Key_M)), M::Any, E::Down, F::Any, P::No, false, S::Markers, u"Insert marker at current position", nullptr, 0},
    R{C::RenameMarker, one(key(Qt::Key_F2)), M::Any, E::Down, F::Any, P::Yes, false, S::Markers, u"Rename selected marker", u"Rename", 3},
    R{C::DeleteMarkers, one(key(Qt::Key_Delete)), M::Any, E::Down, F::Waveform, P::Yes, false, S::Markers, u"Delete selected marker", u"Delete", 6},
    R{C::SelectAllMarkers, one(key(Qt::Key_A)), M::WithCtrl, E::Down, F::Waveform, P::Yes, false, S::Markers, u"Select all markers", nullptr, 0},
    R{C::DeselectAllMarkers, one(key(Qt::Key_D)), M::WithCtrl, E::Down, F::Waveform, P::Yes, false, S::Markers, u"Deselect all markers", nullptr, 0},
    R{C::InvertMarkerSelection, one(key(Qt::Key_I)), M::WithCtrl, E::Down, F::Waveform, P::Yes, false, S::Markers, u"Invert selection", nullptr, 0},
    R{C::UndoMarkers, one(key(Qt::Key_Z)), M::WithCtrl, E::Down, F::Any, P::Yes, false, S::Markers, u"Undo marker change", nullptr, 0},
    R{C::RedoMarkers, one(key(Qt::Key_Y)), M::WithCtrl, E::Down, F::Any, P::Yes, false, S::Markers, u"Redo marker change", nullptr, 0},
    R{C::StoreMarkers, one(key(Qt::Key_S)), M::CtrlOnly, E::Down, F::Any, P::No, false, S::Markers, u"Store markers", nullptr, 0},

    R{C::SpeedProcessing, one(key(Qt::Key_T)), M::Any, E::Down, F::Any, P::No, false, S::SpeedPitch, u"Enable/Disable Speed (tempo) processing", nullptr, 0},
    R{C::PitchProcessing, one(key(Qt::Key_P)), M::Any, E::Down, F::Any, P::No, false, S::SpeedPitch, u"Enable/Disable Pitch processing", nullptr, 0},
    // One step per key-down message, repeats included.
    R{C::PitchUp, one(key(Qt::Key_PageUp)), M::Any, E::Down, F::Any, P::Yes, false, S::SpeedPitch, u"Increase pitch", nullptr, 0},
    R{C::PitchDown, one(key(Qt::Key_PageDown)), M::Any, E::Down, F::Any, P::Yes, false, S::SpeedPitch, u"Decrease pitch", nullptr, 0},
    R{C::SpeedUp, one(key(Qt::Key_Home)), M::Any, E::Down, F::Any, P::Yes, false, S::SpeedPitch, u"Increase speed", nullptr, 0},
    R{C::SpeedDown, one(key(Qt::Key_End)), M::Any, E::Down, F::Any, P::Yes, false, S::SpeedPitch, u"Decrease speed", nullptr, 0},
    R{C::ResetTrainer, one(key(Qt::Key_R)), M::Any, E::Up, F::Any, P::No, false, S::SpeedPitch, u"Restart Speed/Pitch trainer", nullptr, 0},

    R{C::Looping, one(key(Qt::Key_L)), M::Any, E::Down, F::Any, P::No, false, S::Looping, u"Enable/Disable Looping", nullptr, 0},
    R{C::MoveLoopRight, {keypad(Qt::Key_Plus), key(Qt::Key_F)}, M::Any, E::Down, F::Any, P::Every20Ms, false, S::Looping, u"Move Loop forward", nullptr, 0},
    R{C::MoveLoopLeft, {keypad(Qt::Key_Minus), key(Qt::Key_B)}, M::Any, E::Down, F::Any, P::Every20Ms, false, S::Looping, u"Move Loop backward", nullptr, 0},
    R{C::DoubleLoop, one(key(Qt::Key_D)), M::None, E::Up, F::Any, P::No, false, S::Looping, u"Double Loop length", nullptr, 0},
    R{C::HalveLoop, one(key(Qt::Key_H)), M::Any, E::Up, F::Any, P::No, false, S::Looping, u"Halve Loop length", nullptr, 0},

    R{C::NextSong, one(key(Qt::Key_Down)), M::Any, E::Up, F::NotFileList, P::No, false, S::FileList, u"Next song", nullptr, 0},
    R{C::PreviousSong, one(key(Qt::Key_Up)), M::Any, E::Up, F::NotFileList, P::No, false, S::FileList, u"Previous song", nullptr, 0},
    R{C::RemoveRecentFiles, one(key(Qt::Key_Delete)), M::Any, E::Down, F::FileList, P::Yes, false, S::FileList, u"Remove from Recent list", nullptr, 0},
    R{C::SelectAllFiles, one(key(Qt::Key_A)), M::WithCtrl, E::Down, F::FileList, P::Yes, false, S::FileList, u"Select all files", nullptr, 0},
    R{C::DeselectAllFiles, one(key(Qt::Key_D)), M::WithCtrl, E::Down, F::FileList, P::Yes, false, S::FileList, u"Deselect all files", nullptr, 0},
    R{C::InvertFileSelection, one(key(Qt::Key_I)), M::WithCtrl, E::Down, F::FileList, P::Yes, false, S::FileList, u"Invert selection", nullptr, 0},
};
// clang-format on
static_assert(kTable.size() == std::size_t(kKeyCommandCount));

// keyRow() indexes the table with the command's number, so a row out of place would silently give
// another command's keys. Checking this at compile time, together with the size check above, means
// a new KeyCommand needs its row at the matching position before the code builds.
constexpr bool tableInCommandOrder()
{
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (int(kTable[i].command) != int(i))
            return false;
    return true;
}
static_assert(tableInCommandOrder(), "one row per command, in the order of KeyCommand");

QString sectionTitle(S section)
{
    switch (section) {
    case S::Help: return u"Help:"_s;
    case S::Player: return u"Player:"_s;
    case S::Waveform: return u"Waveform:"_s;
    case S::Markers: return u"Markers:"_s;
    case S::SpeedPitch: return u"Speed/Pitch:"_s;
    case S::Looping: return u"Looping:"_s;
    case S::FileList: return u"File list:"_s;
    case S::None: break;
    }
    return {};
}

QString keyName(int key) { return control::keyDisplayName(key); }

Qt::KeyboardModifiers editingModifiers(Qt::KeyboardModifiers m)
{
    // Drops the keypad and Meta flags, which would otherwise make the exact comparisons in
    // modsMeet fail: a key that carries just KeypadModifier counts as having no modifier.
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

// CtrlOnly wants Ctrl and nothing else, while WithCtrl lets others join it: Ctrl+Shift+Z still
// meets the UndoMarkers row, but Ctrl+Shift+S does not meet StoreMarkers.
bool modsMeet(const R &row, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers m = editingModifiers(modifiers);
    switch (row.mods) {
    case M::Exact: return m == editingModifiers(row.exactMods);
    case M::Any: return true;
    case M::None: return m == Qt::NoModifier;
    case M::CtrlOnly: return m == Qt::ControlModifier;
    case M::WithCtrl: return m.testFlag(Qt::ControlModifier);
    }
    return false;
}

// True for rows that demand Ctrl. M::Any accepts Ctrl but does not ask for it, so it does not
// count, and this is what keeps Ctrl+M from inserting a marker.
bool isCtrlRow(const R &row)
{
    return row.mods == M::CtrlOnly || row.mods == M::WithCtrl
        || (row.mods == M::Exact && row.exactMods.testFlag(Qt::ControlModifier));
}

// NotFileList also passes for an edit box; press and release turn that focus away before they get
// here.
bool focusMeets(F rule, KeyFocus focus)
{
    switch (rule) {
    case F::Any: return true;
    case F::Waveform: return focus == KeyFocus::Waveform;
    case F::FileList: return focus == KeyFocus::FileList;
    case F::NotFileList: return focus != KeyFocus::FileList;
    }
    return false;
}

// One matching slot is enough. For MoveLoopRight, Plus counts from the keypad alone, while F, made
// with key(), matches with or without the keypad flag.
bool keyMatches(const R &row, const KeyDispatcher::Stroke &stroke)
{
    return std::any_of(row.keys.begin(), row.keys.end(), [&](const R::Key &k) {
        return k.key != 0 && k.key == stroke.key && (!k.keypad || stroke.modifiers.testFlag(Qt::KeypadModifier));
    });
}

} // namespace

std::span<const KeyRow> keyCommandTable() { return kTable; }

const KeyRow &keyRow(KeyCommand command) { return kTable[std::size_t(command)]; }

// Looks at key, modifiers and focus, and leaves out the row's event, repeat rule and stage. A
// letter with Ctrl applies to Ctrl rows alone: Ctrl+L does not apply to Looping although its row
// says Any, while Ctrl+F1 does apply to HintsWindow, F1 being no letter.
bool keyRowApplies(const KeyRow &row, int key, Qt::KeyboardModifiers modifiers, KeyFocus focus)
{
    const bool ctrlLetter = key >= Qt::Key_A && key <= Qt::Key_Z && modifiers.testFlag(Qt::ControlModifier);
    return keyMatches(row, {key, modifiers, false}) && !(ctrlLetter && !isCtrlRow(row)) && modsMeet(row, modifiers)
        && focusMeets(row.focus, focus);
}

// The modifier prefix is written once, before all the key names joined by "or". Exact rows spell
// out their modifiers in the fixed order Ctrl, Alt, Shift; other rows get at most "Ctrl".
QString keyLabel(const KeyRow &row)
{
    QStringList names;
    for (const R::Key &k : row.keys)
        if (k.key != 0 && k.shown)
            names.append(keyName(k.key));
    const QString keys = names.join(u" or "_s);
    if (row.mods == M::Exact) {
        QString prefix;
        if (row.exactMods.testFlag(Qt::ControlModifier))
            prefix += u"Ctrl "_s;
        if (row.exactMods.testFlag(Qt::AltModifier))
            prefix += u"Alt "_s;
        if (row.exactMods.testFlag(Qt::ShiftModifier))
            prefix += u"Shift "_s;
        return prefix + keys;
    }
    return isCtrlRow(row) ? u"Ctrl "_s + keys : keys;
}

QString menuCaption(KeyCommand command)
{
    // Takes the row from the built-in table, so the caption shows the default key even after the
    // action was bound to another one. A row without menu text gives an empty caption.
    const KeyRow &row = keyRow(command);
    if (!row.menuText)
        return {};
    // The gap is part of the row: RebuildWaveform has 4, so four blanks stand between its text and
    // the key name.
    return QString::fromUtf16(row.menuText) + QString(row.menuGap, u' ') + keyLabel(row);
}

QString shortcutsCardText() { return shortcutsCardText(ActionRegistry::withDefaults()); }

QString shortcutsCardText(const ActionRegistry &registry)
{
    constexpr int kTitleIndent = 17;
    constexpr int kKeyGap = 2; // blanks between a section's longest text and its keys
    QStringList lines;
    // This list sets the order of the card. S::None is left out because its rows, such as
    // ShowPlayPressed, have no card text.
    for (S section : {S::Help, S::Player, S::Waveform, S::Markers, S::SpeedPitch, S::Looping, S::FileList}) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(QString(kTitleIndent, u' ') + sectionTitle(section));
        // Worked out for each section on its own, so that its keys line up. In Help the texts are
        // 17 and 22 characters long, which puts the keys at column 24, and the shorter text is
        // padded with 7 blanks.
        qsizetype keyColumn = 0;
        for (const KeyRow &row : kTable)
            if (row.section == section)
                keyColumn = std::max(keyColumn, QString::fromUtf16(row.cardText).size() + kKeyGap);
        // The lines and their texts are the card's own; the keys are the ones bound now.
        for (const KeyRow &row : kTable)
            if (row.section == section)
                lines.append(QString::fromUtf16(row.cardText).leftJustified(keyColumn)
                             + registry.keyLabelOf(ActionRegistry::idOf(row.command)));
    }
    return lines.join(u'\n');
}

// Makes a registry of its own. m_registry is taken from m_own, so m_own has to be declared before
// it in the class, since members are initialized in declaration order. An empty clock is replaced
// by the steady one.
KeyDispatcher::KeyDispatcher(Clock clock)
    : m_own(std::make_unique<ActionRegistry>(ActionRegistry::withDefaults()))
    , m_registry(m_own.get())
    , m_clock(clock ? std::move(clock) : steadyClock())
{
}

// Works on the caller's registry and leaves m_own empty. The registry is kept by pointer and must
// outlive the dispatcher.
KeyDispatcher::KeyDispatcher(ActionRegistry &registry, Clock clock)
    : m_registry(&registry)
    , m_clock(clock ? std::move(clock) : steadyClock())
{
}

KeyDispatcher::~KeyDispatcher() = default;

void KeyDispatcher::bind(KeyCommand command, std::function<void()> action)
{
    // The handler is stored in the registry, not here, so with a shared registry it also serves
    // whatever else triggers the action.
    m_registry->setHandler(ActionRegistry::idOf(command), std::move(action));
}

bool KeyDispatcher::isBound(KeyCommand command) const { return bool(action(command)); }

const std::function<void()> &KeyDispatcher::action(KeyCommand command) const
{
    // The method returns a reference, so an unknown id needs an empty function that outlives the
    // call. isBound() then reports false for it, as for an action without a handler.
    static const std::function<void()> kNone;
    const ActionRegistry::Action *a = m_registry->find(ActionRegistry::idOf(command));
    return a ? a->handler : kNone;
}

void KeyDispatcher::run(const QString &action)
{
    // The callback follows whatever the trigger led to, since no result is looked at.
    m_registry->trigger(action);
    if (m_afterKey)
        m_afterKey(action);
}

// Meant to be called once per stage: rows marked beforeView run in the BeforeView stage and the
// others in the Window stage, so no row runs twice for one stroke. The result says whether the key
// belongs to the window, which can be true although no action ran.
bool KeyDispatcher::press(const Stroke &stroke, KeyFocus focus, Stage stage)
{
    if (focus == KeyFocus::EditBox)
        return false;
    // Kept for release(), which checks the modifiers held at the press. Auto-repeat strokes
    // overwrite the entry, so it holds those of the latest one; strokes in an edit box are not
    // recorded.
    if (stage == Stage::Window)
        m_pressedWith[stroke.key] = stroke.modifiers;
    const bool letter = stroke.key >= Qt::Key_A && stroke.key <= Qt::Key_Z;
    const bool ctrlLetter = letter && stroke.modifiers.testFlag(Qt::ControlModifier);
    bool taken = ctrlLetter && stage == Stage::Window; // runs only its Ctrl row, even when it has none
    for (const KeyBinding &binding : m_registry->keyBindings()) {
        const KeyRow &row = binding.when;
        if (row.event != E::Down || row.beforeView != (stage == Stage::BeforeView) || !keyMatches(row, stroke))
            continue;
        // Ctrl+M stops here at the InsertMarker row, although that row's Any would accept it.
        if (ctrlLetter && !isCtrlRow(row))
            continue;
        taken = true; // the window's key, even when this row's condition fails
        if (!modsMeet(row, stroke.modifiers) || !focusMeets(row.focus, focus))
            continue;
        // The repeats of a held key are still reported as taken; they just do not run the action
        // again.
        if (stroke.autoRepeat && row.repeat == P::No)
            continue;
        if (row.repeat == P::Every20Ms) {
            // More than 20 must have passed since the last move: after a move at 1000, a stroke at
            // 1020 is dropped and one at 1021 runs. Both directions share the tick, so switching
            // between them does not get round the limit.
            if (m_clock() - m_lastLoopMoveTick <= 20)
                continue;
            m_lastLoopMoveTick = m_clock();
        }
        // The loop goes on after a run, so rows that share a key must exclude each other by focus
        // or modifiers, as the two Delete rows do by focus.
        run(binding.action);
    }
    return taken;
}

bool KeyDispatcher::release(const Stroke &stroke, KeyFocus focus)
{
    // A held key may send releases between its repeats. Skipping them leaves the press record in
    // place and makes Up actions wait for the real release.
    if (stroke.autoRepeat)
        return false;
    std::optional<Qt::KeyboardModifiers> pressedWith;
    // Taken out before the edit box check, so a release after the focus has moved into an edit box
    // leaves no old entry behind.
    if (const auto it = m_pressedWith.find(stroke.key); it != m_pressedWith.end()) {
        pressedWith = it->second;
        m_pressedWith.erase(it);
    }
    if (focus == KeyFocus::EditBox)
        return false;
    bool taken = false;
    for (const KeyBinding &binding : m_registry->keyBindings()) {
        const KeyRow &row = binding.when;
        if (row.event != E::Up || !keyMatches(row, stroke))
            continue;
        taken = true;
        if (!modsMeet(row, stroke.modifiers) || !focusMeets(row.focus, focus))
            continue;
        // A row with a modifier condition must meet it at the press as well. Press Ctrl+S, let go
        // of Ctrl, then of S: the release carries no modifier and would fit SimpleWaveform, but
        // the recorded Ctrl rules it out. Without a recorded press such a row does not run; rows
        // with Any need no record.
        if (row.mods != M::Any && !(pressedWith && modsMeet(row, *pressedWith)))
            continue;
        run(binding.action);
    }
    return taken;
}

} // namespace loopdeck
