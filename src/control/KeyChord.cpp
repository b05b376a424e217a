/*
 * Makes key chords from key events, stores them as text and words them for display. KeyChord::of
 * reduces an event to the key, the kept modifiers and a separate keypad flag, so that chords can
 * be compared field by field. toText and fromText form the stored pair and use Qt's enum names;
 * label and keyDisplayName serve only the display and are not parsed back. One modifier table
 * supplies the names for both forms.
 */
#include "control/KeyChord.h"

#include <QMetaEnum>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace loopdeck::control {

namespace {

// Each modifier kept here needs a row in kModifierNames. Without one toText would leave it out,
// and the chord read back would no longer equal the one pressed.
constexpr Qt::KeyboardModifiers kKept = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The row order is the order in which modifiers are written and shown: Ctrl, Alt, Shift. The
// stored names are what fromText looks for, so changing one makes chords already saved with it
// unreadable; the shown names can change freely.
const struct
{
    Qt::KeyboardModifier modifier;
    const char16_t *stored;
    const char16_t *shown;
} kModifierNames[] = {
    {Qt::ControlModifier, u"Ctrl", u"Ctrl"},
    {Qt::AltModifier, u"Alt", u"Alt"},
    {Qt::ShiftModifier, u"Shift", u"Shift"},
};

// Keys that are held to change another key, or that lock a state, and Qt's unknown key. isValid
// refuses them, so pressing Ctrl alone on the way to Ctrl+A makes no valid chord.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}

} // namespace

KeyChord KeyChord::of(int key, Qt::KeyboardModifiers modifiers)
{
    // Backtab is Shift+Tab as the keyboard sends it.
    if (key == Qt::Key_Backtab)
        key = Qt::Key_Tab;
    // The mask drops KeypadModifier along with the others, so the flag is read separately from the
    // unmasked modifiers. It keeps a keypad 5 and the 5 of the main row apart as two chords.
    return {key, modifiers & kKept, modifiers.testFlag(Qt::KeypadModifier)};
}

// Key 0, the value of a default KeyChord, and negative values are no key.
bool KeyChord::isValid() const { return key > 0 && !isModifierKey(key); }

QString KeyChord::toText() const
{
    QStringList parts;
    for (const auto &m : kModifierNames)
        if (modifiers.testFlag(m.modifier))
            parts << QString::fromUtf16(m.stored);
    if (keypad)
        parts << u"Keypad"_s;
    // valueToKey gives null for a key that Qt has no name for, such as a Cyrillic letter; its code
    // is then stored in hex, as "0x439", which fromText reads back.
    const char *name = QMetaEnum::fromType<Qt::Key>().valueToKey(key);
    parts << (name ? QString::fromLatin1(name) : u"0x"_s + QString::number(key, 16));
    return parts.join(u'+');
}

std::optional<KeyChord> KeyChord::fromText(const QString &text)
{
    // The plus sign can only be a separator here, because the key itself is stored as "Key_Plus".
    // Empty parts are kept, so "Ctrl++Key_A" fails on its empty middle part.
    const QStringList parts = text.split(u'+');
    KeyChord chord;
    // All parts but the last must be modifiers or "Keypad". Their order does not matter:
    // "Shift+Ctrl+Key_A" gives the same chord as "Ctrl+Shift+Key_A".
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        bool known = false;
        for (const auto &m : kModifierNames) {
            if (parts[i] == QString::fromUtf16(m.stored)) {
                chord.modifiers |= m.modifier;
                known = true;
            }
        }
        if (parts[i] == u"Keypad"_s) {
            chord.keypad = true;
            known = true;
        }
        if (!known)
            return std::nullopt;
    }
    const QString name = parts.last();
    if (name.startsWith(u"0x"_s)) {
        bool ok = false;
        chord.key = name.mid(2).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
    } else {
        bool ok = false;
        chord.key = QMetaEnum::fromType<Qt::Key>().keyToValue(name.toLatin1().constData(), &ok);
        if (!ok)
            return std::nullopt;
    }
    // A name or number can parse and still make no chord, such as "Key_Shift" or "0x0".
    if (!chord.isValid())
        return std::nullopt;
    return chord;
}

QString KeyChord::label() const
{
    QStringList parts;
    for (const auto &m : kModifierNames)
        if (modifiers.testFlag(m.modifier))
            parts << QString::fromUtf16(m.shown);
    QString name = keyDisplayName(key);
    // Only the digits, plus and minus get the prefix. Other keypad keys are shown by name alone,
    // so a keypad left arrow reads "Left arrow" though its chord differs from the main one.
    if (keypad && (key == Qt::Key_Plus || key == Qt::Key_Minus || (key >= Qt::Key_0 && key <= Qt::Key_9)))
        name = u"Keypad "_s + name;
    parts << name;
    return parts.join(u' ');
}

QString keyDisplayName(int key)
{
    // Qt's codes for these keys are the character codes of the capital letters and digits, so the
    // code converts directly to its character.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QString(QChar(key));
    // The F keys have consecutive codes, so the distance from F1 gives the number: Key_F5 is 4
    // above Key_F1 and gives "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return u"F"_s + QString::number(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Space: return u"Space"_s;
    case Qt::Key_Right: return u"Right arrow"_s;
    case Qt::Key_Left: return u"Left arrow"_s;
    case Qt::Key_Up: return u"Up arrow"_s;
    case Qt::Key_Down: return u"Down arrow"_s;
    case Qt::Key_Tab: return u"Tab"_s;
    case Qt::Key_Backspace: return u"Backspace"_s;
    case Qt::Key_Return:
    // Both Enter keys share one label, though they remain different keys in a chord.
    case Qt::Key_Enter: return u"Enter"_s;
    case Qt::Key_Escape: return u"Esc"_s;
    case Qt::Key_Delete: return u"Del"_s;
    case Qt::Key_Insert: return u"Ins"_s;
    case Qt::Key_PageUp: return u"Page Up"_s;
    case Qt::Key_PageDown: return u"Page down"_s;
    case Qt::Key_Home: return u"Home"_s;
    case Qt::Key_End: return u"End"_s;
    case Qt::Key_Plus: return u"+"_s;
    case Qt::Key_Minus: return u"-"_s;
    case Qt::Key_MediaPlay: return u"Media Play"_s;
    case Qt::Key_MediaPause: return u"Media Pause"_s;
    case Qt::Key_MediaTogglePlayPause: return u"Media Play/Pause"_s;
    case Qt::Key_MediaStop: return u"Media Stop"_s;
    case Qt::Key_MediaNext: return u"Media Next"_s;
    case Qt::Key_MediaPrevious: return u"Media Previous"_s;
    default: break;
    }
    // Digits and punctuation are named by their character ("1", "[", ",").
    if (key > 0x20 && key < 0x7F)
        return QString(QChar(key));
    // Any other key by Qt's name for it, without the "Key_".
    if (const char *name = QMetaEnum::fromType<Qt::Key>().valueToKey(key))
        return QString::fromLatin1(name).mid(4);
    // Last resort for a key without a Qt name, with the same hex digits as the stored form.
    return u"Key 0x"_s + QString::number(key, 16);
}

} // namespace loopdeck::control
