/*
 * Turns the user's key and MIDI bindings into lines of text and back, and words MIDI controls for
 * display. Loading sorts lines by their first word into Bindings and leaves chords and triggers to
 * the two fromText parsers; a line that does not fit or parse goes to unreadLines. Saving writes
 * the same forms through the matching toText methods, so the two directions have to change
 * together. Channels count from 0 in memory and from 1 in text, where -1 becomes "*".
 */
#include "control/Bindings.h"

#include "common/TextFile.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck::control {

namespace {

// Written first on every save. Loading skips this line wherever it stands and does not require it;
// kept as an unread line, it would be written a second time at the next save.
constexpr const char16_t *kHeader = u"loopdeck-bindings 1";
// A bindings file is a few hundred short lines; anything far larger is not one.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

QString kindText(MidiTrigger::Kind kind)
{
    switch (kind) {
    case MidiTrigger::Kind::Note: return u"note"_s;
    case MidiTrigger::Kind::Controller: return u"cc"_s;
    case MidiTrigger::Kind::Program: return u"program"_s;
    }
    return {};
}

QString gestureText(MidiTrigger::Gesture gesture)
{
    switch (gesture) {
    case MidiTrigger::Gesture::Press: return u"press"_s;
    case MidiTrigger::Gesture::LongPress: return u"long"_s;
    case MidiTrigger::Gesture::DoublePress: return u"double"_s;
    }
    return {};
}

// Twelve notes to an octave, with note 0 in octave -1: 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4,
// so "C4"; 127 gives "G9".
QString noteName(int note)
{
    static const char16_t *const kNames[] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};
    return QString::fromUtf16(kNames[note % 12]) + QString::number(note / 12 - 1);
}

// An action id: letters, digits, ".", "-" and "_", so that a line splits on blanks.
bool isActionId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id)
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_'))
            return false;
    return true;
}

} // namespace

QString MidiTrigger::toText() const
{
    return u"%1 %2 %3 %4"_s.arg(kindText(kind), channel < 0 ? u"*"_s : QString::number(channel + 1),
                                QString::number(number), gestureText(gesture));
}

std::optional<MidiTrigger> MidiTrigger::fromText(const QString &text)
{
    // Runs of blanks count as one separator, so extra spacing between the four fields does no
    // harm.
    const QStringList f = text.split(u' ', Qt::SkipEmptyParts);
    if (f.size() != 4)
        return std::nullopt;
    MidiTrigger t;
    if (f[0] == u"note"_s)
        t.kind = Kind::Note;
    else if (f[0] == u"cc"_s)
        t.kind = Kind::Controller;
    else if (f[0] == u"program"_s)
        t.kind = Kind::Program;
    else
        return std::nullopt;
    bool ok = true;
    if (f[1] != u"*"_s) {
        // Text "1" becomes 0 and "16" becomes 15. Text "0" becomes -1, which in memory means any
        // channel, so the check below has to refuse it: only "*" may give that.
        t.channel = f[1].toInt(&ok) - 1;
        if (!ok || t.channel < 0 || t.channel > 15)
            return std::nullopt;
    }
    t.number = f[2].toInt(&ok);
    if (!ok || t.number < 0 || t.number > 127)
        return std::nullopt;
    if (f[3] == u"press"_s)
        t.gesture = Gesture::Press;
    else if (f[3] == u"long"_s)
        t.gesture = Gesture::LongPress;
    else if (f[3] == u"double"_s)
        t.gesture = Gesture::DoublePress;
    else
        return std::nullopt;
    return t;
}

QString MidiTrigger::label() const
{
    QString what;
    switch (kind) {
    case Kind::Note: what = u"Note "_s + noteName(number); break;
    case Kind::Controller: what = u"CC "_s + QString::number(number); break;
    // Programs are shown from 1 but stored from 0: "program * 5 press" is labelled "Program 6 (any
    // ch)".
    case Kind::Program: what = u"Program "_s + QString::number(number + 1); break;
    }
    what += channel < 0 ? u" (any ch)"_s : u" (ch %1)"_s.arg(channel + 1);
    switch (gesture) {
    case Gesture::Press: break;
    case Gesture::LongPress: what += u", long press"_s; break;
    case Gesture::DoublePress: what += u", double press"_s; break;
    }
    return what;
}

BindingsLoad loadBindings(const QString &path)
{
    BindingsLoad load;
    // A missing file is no error: found stays false and the bindings keep their initial values.
    if (!QFileInfo::exists(path))
        return load;
    load.found = true;
    const std::optional<QStringList> lines = readTextLines(path, kMaxBytes);
    if (!lines) {
        load.readable = false;
        load.error = u"the file cannot be read or is far too large"_s;
        return load;
    }
    Bindings &b = load.bindings;
    bool inputsNamed = false;
    for (const QString &line : *lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed == QString::fromUtf16(kHeader))
            continue;
        const QStringList f = trimmed.split(u' ', Qt::SkipEmptyParts);
        bool read = false;
        if (f[0] == u"key"_s && (f.size() == 2 || f.size() == 3) && isActionId(f[1])) {
            // operator[] makes the entry even before a chord is read. That is what a line without
            // a chord needs: an entry with an empty list means the action has no key, while no
            // entry means it keeps its defaults.
            QList<KeyChord> &keys = b.keys[f[1]];
            if (f.size() == 2) {
                read = true;
            } else if (const std::optional<KeyChord> chord = KeyChord::fromText(f[2])) {
                // An action may have several lines, one per chord; a repeated chord is taken once.
                if (!keys.contains(*chord))
                    keys.append(*chord);
                read = true;
            } else if (keys.isEmpty()) {
                b.keys.remove(f[1]); // a damaged line changes nothing
            }
        } else if (f[0] == u"midi"_s && f.size() == 6 && isActionId(f[1])) {
            // Fields 2 to 5 are the trigger's own four-field text: "midi play note 1 60 press"
            // passes on "note 1 60 press".
            if (const std::optional<MidiTrigger> t = MidiTrigger::fromText(f.mid(2).join(u' '))) {
                b.midi.push_back({f[1], *t});
                read = true;
            }
        } else if (f[0] == u"midi-inputs"_s && f.size() >= 2) {
            // Cut from the line itself and not joined from the fields, since a port name may
            // contain blanks, even several in a row, and has to match the system's name exactly.
            const QString name = trimmed.mid(trimmed.indexOf(u' ') + 1).trimmed();
            if (f.size() == 2 && name == u"all"_s) {
                b.allMidiInputs = true;
            } else {
                // The first named input replaces whatever list was there; later ones add to it.
                if (!inputsNamed)
                    b.midiInputs.clear();
                inputsNamed = true;
                b.allMidiInputs = false;
                b.midiInputs.append(name);
            }
            read = true;
        }
        // The line goes in untrimmed, so that a save can write it back as it was.
        if (!read)
            b.unreadLines.append(line);
    }
    return load;
}

bool saveBindings(const QString &path, const Bindings &b, QString *errorText)
{
    QStringList lines{QString::fromUtf16(kHeader)};
    for (auto it = b.keys.cbegin(); it != b.keys.cend(); ++it) {
        // An empty list still needs its line, or the action would get its default keys back at the
        // next load.
        if (it.value().isEmpty())
            lines << u"key "_s + it.key();
        for (const KeyChord &chord : it.value())
            lines << u"key %1 %2"_s.arg(it.key(), chord.toText());
    }
    for (const MidiBinding &m : b.midi)
        lines << u"midi %1 %2"_s.arg(m.action, m.trigger.toText());
    if (b.allMidiInputs)
        lines << u"midi-inputs all"_s;
    else
        for (const QString &name : b.midiInputs)
            lines << u"midi-inputs "_s + name;
    // Lines not understood go last, after the ones written from the bindings, whatever their place
    // in the file was.
    lines += b.unreadLines;
    return writeTextLines(path, lines, errorText);
}

} // namespace loopdeck::control
