/*
 * Turns marker records into lines of text and back. Both snapshotLine and snapshotOf write through
 * appendSnapshotLine, so a single line and a whole snapshot share one form. Reading cuts a text at
 * its line ends, each line at the separator byte, and then converts the fields. Writing replaces
 * separators and line breaks inside a name by blanks, because reading splits on those bytes and
 * knows no escape; such a name comes back changed.
 */
#include "markers/SnapshotLine.h"

#include <QList>

#include <algorithm>
#include <charconv>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

void appendFlag(QByteArray &out, bool on)
{
    out.append(on ? QByteArrayView("True") : QByteArrayView("False"));
}

bool flagOf(QByteArrayView text)
{
    return text.compare("True", Qt::CaseInsensitive) == 0;
}

std::optional<std::int64_t> positionOf(QByteArrayView text)
{
    // Digits only: no sign, no blanks, no hex. Positions of recordings longer
    // than 3 h 22 min go past 32 bits; 18 digits keep any sum far from overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "120" the value goes 1, 12, 120; leading zeros pass, so "007" gives 7.
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QString storableMarkerName(const QString &name)
{
    QString clean = name;
    for (QChar &c : clean)
        if (c == u'\x01' || c == u'\r' || c == u'\n')
            c = u' ';
    return clean;
}

namespace {

// Appends one line without its end. Written straight into `out`: a snapshot of
// thousands of markers is taken after every change.
void appendSnapshotLine(QByteArray &out, const MarkerRecord &marker)
{
    // The longest 64-bit decimal, sign included, takes 20 characters, so to_chars cannot run out
    // of room and its error code is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, marker.position).ptr;
    out.append(digits, end - digits);
    out += kSnapshotSeparator;
    const QString &name = marker.markerName;
    const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Most names are numbers or short words; their UTF-8 is their letters.
        const qsizetype at = out.size();
        // The loop below fills exactly the bytes added here, one per character. Its replacements
        // must match those of storableMarkerName, or the stored form of a name would depend on
        // whether it is ASCII.
        out.resize(at + name.size());
        char *p = out.data() + at;
        for (QChar c : name) {
            const char ch = char(c.unicode());
            *p++ = ch == kSnapshotSeparator || ch == '\r' || ch == '\n' ? ' ' : ch;
        }
    } else {
        out += storableMarkerName(name).toUtf8();
    }
    out += kSnapshotSeparator;
    appendFlag(out, marker.selected);
    out += kSnapshotSeparator;
    appendFlag(out, marker.isLoopStart);
    out += kSnapshotSeparator;
    appendFlag(out, marker.isLoopEnd);
}

} // namespace

QByteArray snapshotLine(const MarkerRecord &marker)
{
    QByteArray line;
    appendSnapshotLine(line, marker);
    return line;
}

std::optional<MarkerRecord> parseSnapshotLine(QByteArrayView line)
{
    QByteArrayView fields[5];
    qsizetype from = 0;
    for (int i = 0; i < 5; ++i) {
        const qsizetype next = line.indexOf(kSnapshotSeparator, from);
        // A separator must follow each of the first four fields and none the fifth: with three
        // separators the search fails at i == 3, with five it still succeeds at i == 4, and both
        // lines are rejected.
        if ((next < 0) != (i == 4))
            return std::nullopt; // fewer or more than five fields
        fields[i] = line.sliced(from, (next < 0 ? line.size() : next) - from);
        from = next + 1;
    }
    const auto position = positionOf(fields[0]);
    if (!position)
        return std::nullopt;
    MarkerRecord marker;
    marker.position = *position;
    marker.markerName = QString::fromUtf8(fields[1]);
    marker.selected = flagOf(fields[2]);
    marker.isLoopStart = flagOf(fields[3]);
    marker.isLoopEnd = flagOf(fields[4]);
    return marker;
}

QByteArray snapshotOf(const MarkerCollection &markers)
{
    QByteArray text;
    // Just a starting capacity; longer lines make the array grow.
    text.reserve(qsizetype(markers.count()) * 32);
    for (const auto &m : markers.markers()) {
        appendSnapshotLine(text, m);
        text += "\r\n";
    }
    return text;
}

std::vector<MarkerRecord> parseSnapshot(QByteArrayView text, int *malformed)
{
    std::vector<MarkerRecord> markers;
    int bad = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArrayView line = text.sliced(start, end - start);
        if (!line.isEmpty()) {
            if (auto marker = parseSnapshotLine(line))
                markers.push_back(std::move(*marker));
            else
                ++bad;
        }
        // After a CR that is the last byte, start equals n, so the test below must check start
        // before it reads text[start].
        start = end + 1;
        if (end < n && text[end] == '\r' && start < n && text[start] == '\n')
            ++start;
    }
    if (malformed)
        *malformed = bad;
    return markers;
}

} // namespace loopdeck
