#include "markers/SnapshotLine.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

QByteArray flagText(bool on)
{
    return on ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
}

bool flagOf(QByteArrayView text)
{
    return text.compare("True", Qt::CaseInsensitive) == 0;
}

std::optional<std::int64_t> positionOf(QByteArrayView text)
{
    // Digits only: no sign, no blanks, no hex. Positions are 32-bit signed words.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 0x7FFFFFFF)
        return std::nullopt;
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

QByteArray snapshotLine(const TMarkerLayer &marker)
{
    QByteArray line = QByteArray::number(marker.position);
    line += kSnapshotSeparator;
    line += storableMarkerName(marker.markerName).toUtf8();
    line += kSnapshotSeparator;
    line += flagText(marker.selected);
    line += kSnapshotSeparator;
    line += flagText(marker.isLoopStart);
    line += kSnapshotSeparator;
    line += flagText(marker.isLoopEnd);
    return line;
}

std::optional<TMarkerLayer> parseSnapshotLine(QByteArrayView line)
{
    QByteArrayView fields[5];
    qsizetype from = 0;
    for (int i = 0; i < 5; ++i) {
        const qsizetype next = line.indexOf(kSnapshotSeparator, from);
        if ((next < 0) != (i == 4))
            return std::nullopt; // fewer or more than five fields
        fields[i] = line.sliced(from, (next < 0 ? line.size() : next) - from);
        from = next + 1;
    }
    const auto position = positionOf(fields[0]);
    if (!position)
        return std::nullopt;
    TMarkerLayer marker;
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
    for (const auto &m : markers.markers()) {
        text += snapshotLine(m);
        text += "\r\n";
    }
    return text;
}

std::vector<TMarkerLayer> parseSnapshot(QByteArrayView text, int *malformed)
{
    std::vector<TMarkerLayer> markers;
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
        start = end + 1;
        if (end < n && text[end] == '\r' && start < n && text[start] == '\n')
            ++start;
    }
    if (malformed)
        *malformed = bad;
    return markers;
}

} // namespace loopdeck
