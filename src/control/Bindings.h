#pragma once

#include "control/KeyChord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace loopdeck::control {

// A MIDI control as a binding names it: a note, a controller (a pedal such as
// the sustain pedal, CC 64) or a program change, on one channel or any; and
// the gesture on it that gives the action.
struct MidiTrigger
{
    enum class Kind { Note, Controller, Program };
    enum class Gesture { Press, LongPress, DoublePress };

    Kind kind = Kind::Note;
    int channel = -1; // 0 … 15; -1: any channel
    int number = 0;   // note, controller or program number, 0 … 127
    Gesture gesture = Gesture::Press;

    // "note 1 60 press"; channels are 1 … 16 in text, "*" for any.
    QString toText() const;
    static std::optional<MidiTrigger> fromText(const QString &text);
    // As the window shows it: "Note C4 (ch 1)", "CC 64 (any ch), long press".
    QString label() const;
    // The same control, whatever the gesture.
    bool sameControl(const MidiTrigger &o) const
    {
        return kind == o.kind && number == o.number && (channel == o.channel || channel < 0 || o.channel < 0);
    }
    friend bool operator==(const MidiTrigger &a, const MidiTrigger &b)
    {
        return a.kind == b.kind && a.channel == b.channel && a.number == b.number && a.gesture == b.gesture;
    }
};

struct MidiBinding
{
    QString action;
    MidiTrigger trigger;
};

// The user's bindings, as kept in the data folder: the keys of the actions the
// user changed (an action not named keeps its default keys; one named with no
// key has none), the MIDI bindings, and which MIDI inputs to use.
struct Bindings
{
    QMap<QString, QList<KeyChord>> keys; // action id → its keys, replacing the defaults
    std::vector<MidiBinding> midi;
    bool allMidiInputs = true;
    QStringList midiInputs; // the chosen ones, when not all
    // Lines of the file that could not be read: kept, and written back as they
    // were, so that a newer version's lines or a damaged one are never lost.
    QStringList unreadLines;

    bool hasKeyOverride(const QString &action) const { return keys.contains(action); }
};

// The file: UTF-8 text lines, CR LF.
//   loopdeck-bindings 1
//   key <action> [<chord>]        (no chord: the action has no key)
//   midi <action> <kind> <channel> <number> <gesture>
//   midi-inputs all | midi-inputs <name>   (one line per chosen input)
// Blank lines and lines starting with "#" are skipped.
struct BindingsLoad
{
    Bindings bindings;
    bool found = false;   // false: no file (the defaults apply)
    bool readable = true; // false: the file exists but cannot be read at all
    QString error;        // why not readable
};
BindingsLoad loadBindings(const QString &path);
// Atomically (common/AtomicFile); false and errorText on failure, the file
// as it was left alone.
bool saveBindings(const QString &path, const Bindings &bindings, QString *errorText = nullptr);

inline constexpr const char16_t *kBindingsFileName = u"bindings.txt";

} // namespace loopdeck::control
