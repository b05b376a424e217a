#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace loopdeck::control {

// One key as the user pressed it: the key (a Qt::Key), exactly the modifiers
// held with it (Shift, Ctrl, Alt; others are not kept) and whether it came
// from the numeric keypad. A pedal that sends keys (Page Up and Down, arrows,
// F-keys, media keys) is a chord like any other.
struct KeyChord
{
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool keypad = false;

    // From a key event's key and modifiers (the keypad flag read from them).
    static KeyChord of(int key, Qt::KeyboardModifiers modifiers);
    // A key that is only a modifier, or no key, makes no chord.
    bool isValid() const;
    // Stored form: "Ctrl+Shift+Key_F5", "Keypad+Key_Plus" (Qt's key names,
    // stable across versions).
    QString toText() const;
    static std::optional<KeyChord> fromText(const QString &text);
    // As the card and the window show it: "Ctrl Shift F5".
    QString label() const;

    friend bool operator==(const KeyChord &a, const KeyChord &b)
    {
        return a.key == b.key && a.modifiers == b.modifiers && a.keypad == b.keypad;
    }
};

// The name a key has on the card and in the window ("Page Up", "F5", "A").
QString keyDisplayName(int key);

} // namespace loopdeck::control
