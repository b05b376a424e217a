// The JSON practice file: the markers, the regions, the loop and the sound
// settings, read back to the exact frame when the rate matches.
#include "markers/MarkerInterchangeParts.h"

#include "common/TimeFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck::interchange::detail {

namespace {

constexpr int kJsonVersion = 1;

// Frames to the nearest frame of a time in seconds (as a double from JSON).
std::optional<std::int64_t> frameOfSeconds(double seconds, int rate)
{
    // A NaN or infinity fails the first test; the upper bound keeps the cast to a 64-bit integer
    // below in range.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12)
        return std::nullopt;
    const auto whole = std::int64_t(std::floor(seconds));
    // A fraction just below one can round up to a full second: 1.9999999999 gives 1000000000
    // nanoseconds, which the clamp holds at 999999999 so that the nanoseconds stay below one
    // second.
    const auto nanos =
        std::int32_t(std::clamp<std::int64_t>(std::llround((seconds - double(whole)) * 1e9), 0, 999'999'999));
    return nearestFrame(TypedTime{whole, nanos}, rate);
}

// Frame 66150 at 44100 Hz becomes seconds 1.5 and frame 66150. JSON numbers are doubles here,
// which hold whole numbers exactly up to 2^53, far beyond a real frame count.
QJsonObject timeObject(std::int64_t frame, int rate)
{
    return QJsonObject{{u"seconds"_s, double(frame) / rate}, {u"frame"_s, double(frame)}};
}

// QJsonDocument keeps no line numbers, so this walks the raw text again and gives the starting
// line of each element of the top-level "markers" array, in array order. readJson() calls it only
// after the text has parsed, so brackets are known to balance and strings to close.
std::vector<int> markerLines(const QByteArray &bytes)
{
    std::vector<int> lines;
    int line = 1, depth = 0, markersDepth = -1;
    QByteArray lastKey;
    char previous = 0; // the last character outside strings that is not blank
    const auto element = [&] {
        // An element starts only right after the array's '[' or a comma at the array's own depth;
        // commas inside a marker object lie one level deeper and don't count.
        if (markersDepth >= 0 && depth == markersDepth && (previous == '[' || previous == ','))
            lines.push_back(line);
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            ++line;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        if (c == '"') {
            element();
            const qsizetype begin = i + 1;
            // Brackets, commas and colons inside a string must not reach the depth count, and the
            // character after a backslash is skipped so that an escaped quote doesn't end the
            // string.
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
                if (bytes[i] == '\\')
                    ++i;
                else if (bytes[i] == '\n')
                    ++line;
            }
            // A string after a colon is a value, so a top-level value "markers" is not mistaken
            // for the key.
            if (depth == 1 && previous != ':')
                lastKey = bytes.mid(begin, i - begin);
            previous = '"';
            continue;
        }
        if (c == '{' || c == '[') {
            element();
            if (c == '[' && depth == 1 && previous == ':' && lastKey == "markers")
                markersDepth = depth + 1;
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
            if (depth < markersDepth)
                markersDepth = -1;
        } else if (c != ':' && c != ',') {
            // Numbers, true, false and null come here once per character; only the first still has
            // '[' or ',' before it, so each counts once.
            element();
        }
        previous = c;
    }
    return lines;
}

// A time object {seconds, frame}: the frame when the file's rate is this one,
// else the seconds.
std::optional<std::int64_t> frameOfTime(const QJsonObject &o, bool sameRate, int rate)
{
    const QJsonValue frame = o.value(u"frame"_s);
    if (sameRate && frame.isDouble()) {
        // A number that is negative, fractional or too large refuses the time even when "seconds"
        // is present; only a missing or non-numeric frame falls through to the seconds. At another
        // rate the seconds decide: frame 66150 saved at 44100 Hz is 1.5 s, thus frame 72000 at
        // 48000 Hz.
        const double f = frame.toDouble();
        if (f >= 0 && f <= 9e15 && f == std::floor(f))
            return std::int64_t(f);
        return std::nullopt;
    }
    const QJsonValue seconds = o.value(u"seconds"_s);
    if (seconds.isDouble())
        return frameOfSeconds(seconds.toDouble(), rate);
    return std::nullopt;
}

} // namespace

QByteArray writeJson(const std::vector<Point> &points, const AudioShape &shape, const QString &audioFileName,
                     const PracticeExtras &extras)
{
    QJsonArray markers;
    std::optional<std::int64_t> loopStart, loopEnd;
    for (const Point &p : points) {
        QJsonObject m = timeObject(p.frame, shape.rate);
        m.insert(u"name"_s, p.name);
        markers.append(m);
        if (p.loopStart)
            loopStart = p.frame;
        if (p.loopEnd)
            loopEnd = p.frame;
    }
    // The regions as the region export forms them: 0, the markers, the end.
    QJsonArray regions;
    // Starting with 0 means there is always a last bound to compare with. Markers at 100 and 250
    // in 400 frames give 0, 100, 250, 400, so three regions; a marker at 0 or at the end adds no
    // empty one. Without audio only the 0 remains and the list is empty.
    std::vector<std::int64_t> bounds{0};
    for (const Point &p : points) {
        if (p.frame > bounds.back() && p.frame < shape.frames())
            bounds.push_back(p.frame);
    }
    if (shape.frames() > bounds.back())
        bounds.push_back(shape.frames());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        regions.append(QJsonObject{{u"number"_s, int(i + 1)},
                                   {u"start"_s, timeObject(bounds[i], shape.rate)},
                                   {u"end"_s, timeObject(bounds[i + 1], shape.rate)}});
    }
    QJsonObject root{
        {u"version"_s, kJsonVersion},
        {u"audio"_s,
         QJsonObject{{u"file"_s, audioFileName}, {u"rate"_s, shape.rate}, {u"frames"_s, double(shape.frames())}}},
        {u"markers"_s, markers},
        {u"regions"_s, regions}};
    // Half a loop is not written; readJson() likewise takes a loop only when both ends are valid.
    if (loopStart && loopEnd) {
        root.insert(u"loop"_s, QJsonObject{{u"start"_s, timeObject(*loopStart, shape.rate)},
                                           {u"end"_s, timeObject(*loopEnd, shape.rate)}});
    }
    if (extras.speed)
        root.insert(u"speed"_s, *extras.speed);
    if (extras.pitch)
        root.insert(u"pitch"_s, *extras.pitch);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Parsed readJson(const QByteArray &bytes, const AudioShape &shape, const QString &fileName)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser reports a byte offset, so the line is the number of newlines before it plus
        // one.
        const int line = int(bytes.left(parseError.offset).count('\n')) + 1;
        return refuse(fileName, line, parseError.errorString());
    }
    if (!doc.isObject())
        return refuse(fileName, 1, u"not a practice file: the top level is no object"_s);
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(u"version"_s);
    if (!version.isDouble())
        return refuse(fileName, 1, u"not a practice file: no \"version\""_s);
    if (version.toDouble() > kJsonVersion)
        return refuse(fileName, 1, u"written by a newer version (%1) of the program"_s.arg(version.toDouble()));
    // A missing or non-integer rate reads as 0, which matches no real rate, so the markers then go
    // by their seconds.
    const int fileRate = root.value(u"audio"_s).toObject().value(u"rate"_s).toInt(0);
    const bool sameRate = fileRate == shape.rate;

    const QJsonValue markersValue = root.value(u"markers"_s);
    if (!markersValue.isUndefined() && !markersValue.isArray())
        return refuse(fileName, 1, u"\"markers\" is no list"_s);
    const std::vector<int> lines = markerLines(bytes);
    const QJsonArray markers = markersValue.toArray();
    Parsed p;
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const int line = std::size_t(i) < lines.size() ? lines[std::size_t(i)] : 1;
        if (!markers[i].isObject())
            return refuse(fileName, line, u"marker %1 is no object"_s.arg(i + 1));
        const QJsonObject m = markers[i].toObject();
        const std::optional<std::int64_t> frame = frameOfTime(m, sameRate, shape.rate);
        if (!frame)
            return refuse(fileName, line, u"marker %1 has no valid \"seconds\" or \"frame\""_s.arg(i + 1));
        const QJsonValue name = m.value(u"name"_s);
        if (!name.isUndefined() && !name.isString())
            return refuse(fileName, line, u"marker %1: \"name\" is no text"_s.arg(i + 1));
        // hasName keeps an empty name apart from an absent one; the loop flags stay false until
        // the loop is read below.
        p.entries.push_back({line, name.toString(), name.isString(), false, false, *frame});
    }
    // The store keeps a loop only through flags on the markers at its ends.
    const QJsonObject loop = root.value(u"loop"_s).toObject();
    const auto loopStart = frameOfTime(loop.value(u"start"_s).toObject(), sameRate, shape.rate);
    const auto loopEnd = frameOfTime(loop.value(u"end"_s).toObject(), sameRate, shape.rate);
    if (loopStart && loopEnd) {
        // The match is by exact frame, and every entry at that frame gets the flag. An end where
        // no marker lies sets nothing, and an absent or invalid loop leaves the markers as they
        // are without refusing the file.
        for (Entry &e : p.entries) {
            e.loopStart = e.loopStart || e.frame == *loopStart;
            e.loopEnd = e.loopEnd || e.frame == *loopEnd;
        }
    }
    if (root.value(u"speed"_s).isDouble())
        p.extras.speed = root.value(u"speed"_s).toDouble();
    if (root.value(u"pitch"_s).isDouble())
        p.extras.pitch = root.value(u"pitch"_s).toDouble();
    return p;
}

} // namespace loopdeck::interchange::detail
