#pragma once

#include "common/SteadyClock.h"

#include <QString>
#include <Qt>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace loopdeck {

class ActionRegistry;

// Every command the keyboard reaches by default. One row of keyCommandTable()
// says which key runs it, when and where; each command is an action of the
// ActionRegistry (ActionRegistry::idOf()), and the table is the registry's
// default key bindings.
enum class KeyCommand {
    HintsWindow, ShortcutsWindow,
    ShowPlayPressed, PlayPause, ShowStopPressed, Restart, JumpForward, JumpBackward, NextMarker,
    PreviousMarker, LoopHere,
    ZoomOutFull, RebuildWaveform, InvertColors, SimpleWaveform, HideMarkers, ShowMarkers, Overview,
    InsertMarker, RenameMarker, DeleteMarkers, SelectAllMarkers, DeselectAllMarkers, InvertMarkerSelection,
    UndoMarkers, RedoMarkers, StoreMarkers,
    SpeedProcessing, PitchProcessing, PitchUp, PitchDown, SpeedUp, SpeedDown, ResetTrainer,
    Looping, MoveLoopRight, MoveLoopLeft, DoubleLoop, HalveLoop,
    NextSong, PreviousSong, RemoveRecentFiles, SelectAllFiles, DeselectAllFiles, InvertFileSelection,
};
constexpr int kKeyCommandCount = int(KeyCommand::InvertFileSelection) + 1;

// Which widget has the keyboard focus when a key arrives.
enum class KeyFocus { Other, EditBox, Waveform, FileList };

struct KeyRow
{
    // Only Shift, Ctrl and Alt count. None: exactly none of them; CtrlOnly:
    // exactly Ctrl; WithCtrl: Ctrl with any others; Any: whatever is held;
    // Exact: exactly `exactMods` (a key the user chose, as pressed).
    enum class Mods { Any, None, CtrlOnly, WithCtrl, Exact };
    enum class Event { Down, Up };
    enum class Focus { Any, Waveform, FileList, NotFileList };
    // Down rows: whether a held key's repeats run the command again. Every20Ms:
    // repeats do, at most one run in 20 ms (shared by all such rows). Up rows
    // never see repeats.
    enum class Repeat { No, Yes, Every20Ms };
    enum class Section { None, Help, Player, Waveform, Markers, SpeedPitch, Looping, FileList };

    struct Key
    {
        int key = 0;         // Qt::Key; 0: no second key
        bool keypad = false; // only from the numeric keypad
        bool shown = true;   // named on the card and in menus
    };

    KeyCommand command;
    std::array<Key, 2> keys;
    Mods mods;
    Event event;
    Focus focus;
    Repeat repeat;
    // Caught before the waveform view itself sees the key (Tab would move the
    // focus away otherwise); only with the view focused.
    bool beforeView;
    Section section;               // the shortcuts card's section; None: not on the card
    const char16_t *cardText;      // the card's text
    const char16_t *menuText;      // a menu item's text, or null
    int menuGap;                   // blanks between the menu text and the key
    Qt::KeyboardModifiers exactMods = {}; // with Mods::Exact
};

// The table, in the order of the shortcuts card.
std::span<const KeyRow> keyCommandTable();
const KeyRow &keyRow(KeyCommand command);
// Whether a key pressed (or let go) with these modifiers meets the row's key,
// modifier and focus rules (a letter with Ctrl meets only Ctrl rows).
bool keyRowApplies(const KeyRow &row, int key, Qt::KeyboardModifiers modifiers, KeyFocus focus);

// The keys of a row as the card and the menus name them: "F5", "Ctrl A", "+ or F".
QString keyLabel(const KeyRow &row);
// A menu item's caption: its text, its blanks and its key ("Rebuild waveform    F5").
QString menuCaption(KeyCommand command);
// The shortcuts card: per section a title indented by 17 blanks, then one line
// per command with the key in the section's own column; one empty line between
// sections.
QString shortcutsCardText();

// Runs the actions bound to the keys the window sees. Keys typed into
// an edit box belong to the box; a letter pressed with Ctrl runs only its Ctrl
// row (Ctrl+I never inverts the colours, Ctrl+Z never toggles the overview); an
// up row that wants a modifier rule ran only when the key's press met it too
// (Ctrl+D let go of Ctrl first never doubles the loop).
//
// UI thread only.
class KeyDispatcher
{
public:
    using Clock = SteadyClock;

    struct Stroke
    {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat = false;
    };
    enum class Stage { BeforeView, Window };

    // With a registry of its own holding the default actions and keys.
    explicit KeyDispatcher(Clock clock = {});
    // Runs the keys and actions of `registry`, which outlives the dispatcher.
    explicit KeyDispatcher(ActionRegistry &registry, Clock clock = {});
    ~KeyDispatcher();
    KeyDispatcher(const KeyDispatcher &) = delete;
    KeyDispatcher &operator=(const KeyDispatcher &) = delete;

    // Sets the handler of the command's action. An action without one is a key
    // the window takes and does nothing with.
    void bind(KeyCommand command, std::function<void()> action);
    bool isBound(KeyCommand command) const;
    const std::function<void()> &action(KeyCommand command) const;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    ActionRegistry &registry() const { return *m_registry; }
    // Told the id of each action a key ran, after it ran (what only a key does
    // beside the command, such as the pressed look of a button).
    void setAfterKey(std::function<void(const QString &action)> afterKey) { m_afterKey = std::move(afterKey); }

    // True when the key is the window's (it goes no further).
    bool press(const Stroke &stroke, KeyFocus focus, Stage stage = Stage::Window);
    bool release(const Stroke &stroke, KeyFocus focus);

private:
    void run(const QString &action);

    std::unique_ptr<ActionRegistry> m_own; // only without a registry given
    ActionRegistry *m_registry;
    Clock m_clock;
    std::function<void(const QString &)> m_afterKey;
    // The modifiers each key held down was pressed with.
    std::unordered_map<int, Qt::KeyboardModifiers> m_pressedWith;
    std::int64_t m_lastLoopMoveTick = -1'000'000'000;
};

} // namespace loopdeck
