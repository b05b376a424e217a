/*
 * Converts markers to and from CUE sheets, tab-separated labels and JSON. Writing reduces the
 * records to points, one per audio frame in ascending order, and hands them to the format's
 * writer. Reading runs the other way: a reader turns the bytes into entries or an error, then
 * read() sorts the entries, drops those past the end and merges those on one frame into a marker
 * with a byte position. importFile() picks the format by suffix and passes the file's bytes to
 * read().
 */
#include "markers/MarkerInterchange.h"

#include "markers/MarkerInterchangeParts.h"

#include "common/TimeFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

using namespace Qt::StringLiterals;

namespace loopdeck::interchange {

namespace detail {

// The result carries just the error, such as "a.cue:3: TRACK needs a track number". read() tests
// the error before the entries, so a refused file yields no markers, not even those parsed before
// the bad line.
Parsed refuse(const QString &fileName, int line, const QString &reason)
{
    Parsed p;
    p.error = u"%1:%2: %3"_s.arg(fileName).arg(line).arg(reason);
    return p;
}

} // namespace detail

using namespace detail;

namespace {

constexpr int kCdFramesPerSecond = 75;
// An interchange file holds one short line per marker; anything far larger is
// not one.
constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
// Our own REM line in a CUE sheet: the track's time to the microsecond.
constexpr auto kCueExactTime = "LOOPDECK_TIME"_L1;

// a * b / c rounded to the nearest integer, ties to even; a, b, c >= 0.
std::int64_t scaleNearest(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t n = a * b;
    std::int64_t q = n / c;
    // The doubled remainder is compared with c, so a half is found without fractions. 1 * 75 / 50
    // gives 1 rest 25: a tie, and the odd 1 goes up to 2. 3 * 75 / 50 gives 4 rest 25: a tie
    // again, and the even 4 stays.
    const std::int64_t rest = 2 * (n % c);
    if (rest > c || (rest == c && q % 2 != 0))
        ++q;
    return q;
}

// Seconds as "12", "12.5" or "12.345678": digits and one point, nothing else.
std::optional<TypedTime> parseSeconds(QStringView text)
{
    if (text.isEmpty() || text.count(u'.') > 1)
        return std::nullopt;
    // Signs, exponents, blanks and colons end here, so parseTime sees nothing but plain seconds.
    for (QChar c : text) {
        if (c != u'.' && !(c >= u'0' && c <= u'9'))
            return std::nullopt;
    }
    return parseTime(text.toString().toStdString());
}

QString cueTime(std::int64_t frame, int rate)
{
    // Rounding happens once, before the split, so a carry reaches the seconds and minutes: at rate
    // 44100 frame 44099 becomes 75 units and prints 00:01:00, not 00:00:75. Minutes are not
    // wrapped into hours and may grow beyond two digits.
    const std::int64_t cd = scaleNearest(frame, kCdFramesPerSecond, rate);
    return u"%1:%2:%3"_s.arg(cd / (60 * kCdFramesPerSecond), 2, 10, QChar(u'0'))
        .arg(cd / kCdFramesPerSecond % 60, 2, 10, QChar(u'0'))
        .arg(cd % kCdFramesPerSecond, 2, 10, QChar(u'0'));
}

std::vector<Point> pointsOf(const std::vector<MarkerRecord> &markers, const AudioShape &shape)
{
    std::vector<Point> points;
    std::set<std::int64_t> seen;
    for (const MarkerRecord &m : markers) {
        // The division drops any offset inside a frame: with 4 bytes per frame, positions 8 and 10
        // both land on frame 2. The first in list order is kept, which is why duplicates go before
        // the sort.
        const std::int64_t frame = m.position / shape.bytesPerFrame;
        if (seen.insert(frame).second)
            points.push_back({frame, m.markerName, m.isLoopStart, m.isLoopEnd});
    }
    std::stable_sort(points.begin(), points.end(), [](const Point &a, const Point &b) { return a.frame < b.frame; });
    return points;
}

// Any suffix besides mp3, aif and aiff, or none, is declared as WAVE.
QString cueFileType(const QString &audioFileName)
{
    const QString suffix = QFileInfo(audioFileName).suffix().toLower();
    if (suffix == "mp3"_L1)
        return u"MP3"_s;
    if (suffix == "aif"_L1 || suffix == "aiff"_L1)
        return u"AIFF"_s;
    return u"WAVE"_s;
}

// A CUE sheet has no escape for a double quote inside a quoted text.
QString cueQuoted(QString text)
{
    text.replace(u'"', u'\'');
    // A CUE command ends with its line, so a line break inside a name would turn the rest of the
    // name into a command of its own.
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return u"\""_s + text + u"\""_s;
}

QByteArray writeCue(const std::vector<Point> &points, const AudioShape &shape, const QString &audioFileName)
{
    QStringList lines;
    lines << u"FILE %1 %2"_s.arg(cueQuoted(audioFileName), cueFileType(audioFileName));
    int track = 0;
    for (const Point &p : points) {
        ++track;
        lines << u"  TRACK %1 AUDIO"_s.arg(track, 2, 10, QChar(u'0'));
        lines << u"    TITLE %1"_s.arg(cueQuoted(p.name));
        // An INDEX resolves 1/75 second, which is 588 audio frames at rate 44100. The finer time
        // travels in this REM line, and readCue takes it back when it agrees with the INDEX. Loop
        // flags are not written to a sheet.
        lines << u"    REM %1 %2"_s.arg(kCueExactTime, secondsText(p.frame, shape.rate));
        lines << u"    INDEX 01 %1"_s.arg(cueTime(p.frame, shape.rate));
    }
    return (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
}

// Points as point labels; the regions between adjacent markers as range
// labels named by their number as the region export counts them (the stretch
// before the first marker is region 1). The stretches before the first and
// after the last marker end at the file's ends, which are no markers: they are
// not written, so that reading the file back adds no marker there.
QByteArray writeLabels(const std::vector<Point> &points, const AudioShape &shape)
{
    QStringList lines;
    // Tabs separate the fields and line breaks separate the labels, so neither may survive inside
    // a name.
    const auto clean = [](QString name) {
        name.replace(u'\t', u' ');
        name.replace(u'\r', u' ');
        name.replace(u'\n', u' ');
        return name;
    };
    // Equal start and end make a point label. The points come before the ranges so that on reading
    // back, at a shared frame, the marker's own name is met before a region's number.
    for (const Point &p : points) {
        const QString t = secondsText(p.frame, shape.rate);
        lines << t + u'\t' + t + u'\t' + clean(p.name);
    }
    // A marker at frame 0 leaves no stretch before it, so the first region between markers is
    // number 1, otherwise 2. Markers at frames 100 and 200 give a single range, named 2.
    const int firstNumber = !points.empty() && points.front().frame == 0 ? 1 : 2;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        lines << secondsText(points[i].frame, shape.rate) + u'\t' + secondsText(points[i + 1].frame, shape.rate) + u'\t'
                     + QString::number(firstNumber + int(i));
    }
    QByteArray out = lines.join(u"\n"_s).toUtf8();
    // Without points the output stays empty instead of holding one blank line.
    if (!lines.isEmpty())
        out += '\n';
    return out;
}

QStringList linesOf(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in place would stick to the first word, and a leading FILE would not
    // be recognised.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    // The pairs must go first: replacing the single \r before them would make two breaks of each
    // \r\n and double the line numbers in the errors.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

// The first word of a CUE line and the rest, trimmed.
std::pair<QString, QString> keywordOf(const QString &line)
{
    // The keyword is upper-cased, so commands match in any letter case; the rest keeps its case
    // because it may be a title.
    const QString t = line.trimmed();
    const qsizetype blank = t.indexOf(u' ');
    if (blank < 0)
        return {t.toUpper(), QString()};
    return {t.left(blank).toUpper(), t.mid(blank + 1).trimmed()};
}

QString unquoted(const QString &text)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

Parsed readCue(const QByteArray &bytes, const AudioShape &shape, const QString &fileName)
{
    struct Track
    {
        int line = 0;
        int number = 0;
        QString title;
        // Tells an empty title from a missing one: the first gives an empty name, the second falls
        // back to the track number.
        bool hasTitle = false;
        std::optional<std::int64_t> indexFrame;
        std::optional<TypedTime> exact;
    };
    std::vector<Track> tracks;
    const QStringList lines = linesOf(bytes);
    int files = 0;
    // Commands that have no bearing on marker positions. A keyword neither listed here nor handled
    // below refuses the whole file.
    static const QStringList kTolerated = {u"PERFORMER"_s, u"SONGWRITER"_s, u"CATALOG"_s, u"CDTEXTFILE"_s,
                                           u"FLAGS"_s,     u"ISRC"_s,       u"PREGAP"_s,  u"POSTGAP"_s};
    for (int i = 0; i < lines.size(); ++i) {
        const int line = i + 1;
        const auto [keyword, rest] = keywordOf(lines[i]);
        if (keyword == "FILE"_L1) {
            // The times of a sheet count from the start of its FILE: a second
            // FILE starts counting again in another recording.
            if (++files > 1)
                return refuse(fileName, line, u"a second FILE: the sheet spans several recordings"_s);
            continue;
        }
        if (keyword.isEmpty() || kTolerated.contains(keyword))
            continue;
        if (keyword == "REM"_L1) {
            const auto [remKey, remValue] = keywordOf(rest);
            // The time is only stored here and compared with the INDEX after the loop, so the two
            // lines may come in either order. Text that does not parse leaves it unset, and the
            // INDEX time holds. Other REM lines are plain remarks.
            if (!tracks.empty() && remKey == QString(kCueExactTime))
                tracks.back().exact = parseSeconds(remValue);
            continue;
        }
        if (keyword == "TRACK"_L1) {
            bool ok = false;
            const int number = rest.section(u' ', 0, 0).toInt(&ok);
            if (!ok || number < 0)
                return refuse(fileName, line, u"TRACK needs a track number"_s);
            tracks.push_back({line, number, {}, false, std::nullopt, std::nullopt});
            continue;
        }
        if (keyword == "TITLE"_L1) {
            // A TITLE before the first TRACK names the whole sheet and belongs to no marker.
            if (!tracks.empty()) {
                tracks.back().title = unquoted(rest);
                tracks.back().hasTitle = true;
            }
            continue;
        }
        if (keyword == "INDEX"_L1) {
            if (tracks.empty())
                return refuse(fileName, line, u"INDEX before the first TRACK"_s);
            const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
            bool ok = false;
            const int number = parts.isEmpty() ? -1 : parts[0].toInt(&ok);
            if (parts.size() != 2 || !ok)
                return refuse(fileName, line, u"INDEX needs a number and a time mm:ss:ff"_s);
            const QStringList mmssff = parts[1].split(u':');
            bool okM = false, okS = false, okF = false;
            // With other than three parts the ok flags stay false, so a time such as 01:02 is
            // refused below.
            const int mm = mmssff.size() == 3 ? mmssff[0].toInt(&okM) : -1;
            const int ss = mmssff.size() == 3 ? mmssff[1].toInt(&okS) : -1;
            const int ff = mmssff.size() == 3 ? mmssff[2].toInt(&okF) : -1;
            if (!okM || !okS || !okF || mm < 0 || ss < 0 || ss >= 60 || ff < 0 || ff >= kCdFramesPerSecond)
                return refuse(fileName, line,
                              u"'%1' is no time mm:ss:ff (seconds below 60, frames below 75)"_s.arg(parts[1]));
            // Other indexes, such as the pregap's INDEX 00, must be well formed but set no marker.
            if (number != 1)
                continue;
            if (tracks.back().indexFrame)
                return refuse(fileName, line, u"a second INDEX 01 in track %1"_s.arg(tracks.back().number));
            // 01:02:30 is 62 * 75 + 30 = 4680 units, which at rate 44100 is audio frame 2751840.
            const std::int64_t cd = (std::int64_t(mm) * 60 + ss) * kCdFramesPerSecond + ff;
            tracks.back().indexFrame = scaleNearest(cd, shape.rate, kCdFramesPerSecond);
            continue;
        }
        return refuse(fileName, line, u"'%1' is not a CUE sheet command"_s.arg(keyword.left(40)));
    }
    if (tracks.empty())
        return refuse(fileName, 1, u"no TRACK in the file"_s);
    Parsed p;
    for (const Track &t : tracks) {
        // Can be judged only now, since the INDEX may stand anywhere between its TRACK and the
        // next. The error therefore names the TRACK's own line.
        if (!t.indexFrame)
            return refuse(fileName, t.line, u"track %1 has no INDEX 01"_s.arg(t.number));
        std::int64_t frame = *t.indexFrame;
        // Our exact time, if it still lies within the INDEX's frame (the INDEX
        // may have been edited by another tool since).
        if (t.exact) {
            const std::int64_t exact = nearestFrame(*t.exact, shape.rate);
            // Accepts a distance of up to half an INDEX unit, the most that rounding can cause: at
            // rate 44100 that is 294 audio frames, as 294 * 150 = 44100. Farther away, the INDEX
            // wins.
            if (std::abs(exact - frame) * 2 * kCdFramesPerSecond <= shape.rate)
                frame = exact;
        }
        p.entries.push_back({t.line, t.hasTitle ? t.title : QString::number(t.number), true, false, false, frame});
    }
    return p;
}

Parsed readLabels(const QByteArray &bytes, const AudioShape &shape, const QString &fileName)
{
    Parsed p;
    const QStringList lines = linesOf(bytes);
    for (int i = 0; i < lines.size(); ++i) {
        const int line = i + 1;
        const QString &text = lines[i];
        // A label's frequency range follows it on a line of its own starting with a
        // backslash.
        if (text.trimmed().isEmpty() || text.startsWith(u'\\'))
            continue;
        const QStringList fields = text.split(u'\t');
        if (fields.size() < 2)
            return refuse(fileName, line, u"a label is start TAB end TAB name"_s);
        const std::optional<TypedTime> start = parseSeconds(fields[0].trimmed());
        const std::optional<TypedTime> end = parseSeconds(fields[1].trimmed());
        if (!start)
            return refuse(fileName, line, u"'%1' is no time in seconds"_s.arg(fields[0].left(40)));
        if (!end)
            return refuse(fileName, line, u"'%1' is no time in seconds"_s.arg(fields[1].left(40)));
        const std::int64_t startFrame = nearestFrame(*start, shape.rate);
        const std::int64_t endFrame = nearestFrame(*end, shape.rate);
        if (endFrame < startFrame)
            return refuse(fileName, line, u"the label ends before it starts"_s);
        // Tabs beyond the second belong to the name and become blanks; a label without a third
        // field gets an empty name.
        const QString name = fields.size() > 2 ? fields.mid(2).join(u' ') : QString();
        // Decided after rounding to frames, so a very short range whose ends meet on one frame
        // counts as a point. A true range gives two entries, one for each end, and the name at its
        // end is weak: a point or the next range starting there names the marker instead.
        const bool range = endFrame != startFrame;
        p.entries.push_back({line, name, true, false, range, startFrame});
        if (range)
            p.entries.push_back({line, name, true, true, true, endFrame});
    }
    return p;
}

// The line each element of the top-level "markers" array starts on, found in
// the text itself since the parsed document keeps no places.
} // namespace

// The suffix alone decides, in any letter case; the content is not looked at.
std::optional<Format> formatOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "cue"_L1)
        return Format::Cue;
    if (suffix == "txt"_L1)
        return Format::Labels;
    if (suffix == "json"_L1)
        return Format::Json;
    return std::nullopt;
}

QString secondsText(std::int64_t frame, int rate)
{
    // Six decimals are padded with zeros: frame 1 at rate 44100 is 22.7 microseconds and prints
    // 0.000023. At that rate no two frames share a text.
    const std::int64_t micros = scaleNearest(frame, 1'000'000, rate);
    return u"%1.%2"_s.arg(micros / 1'000'000).arg(micros % 1'000'000, 6, 10, QChar(u'0'));
}

QByteArray write(Format format, const std::vector<MarkerRecord> &markers, const AudioShape &shape,
                 const QString &audioFileName, const PracticeExtras &extras)
{
    const std::vector<Point> points = pointsOf(markers, shape);
    switch (format) {
    case Format::Cue:
        return writeCue(points, shape, audioFileName);
    case Format::Labels:
        return writeLabels(points, shape);
    case Format::Json:
        return writeJson(points, shape, audioFileName, extras);
    }
    return {};
}

ImportResult read(Format format, const QByteArray &bytes, const AudioShape &shape, const QString &fileName)
{
    ImportResult result;
    // Both values serve as divisors or factors in the conversions between time, frame and byte, so
    // neither may be zero or negative.
    if (shape.rate <= 0 || shape.bytesPerFrame <= 0) {
        result.error = u"%1: the audio's format is unknown"_s.arg(fileName);
        return result;
    }
    Parsed parsed;
    switch (format) {
    case Format::Cue:
        parsed = readCue(bytes, shape, fileName);
        break;
    case Format::Labels:
        parsed = readLabels(bytes, shape, fileName);
        break;
    case Format::Json:
        parsed = readJson(bytes, shape, fileName);
        break;
    }
    if (parsed.error) {
        result.error = parsed.error;
        return result;
    }
    result.extras = parsed.extras;

    std::vector<Entry> &entries = parsed.entries;
    // The sort must be stable: entries on one frame keep their file order, and the choice of the
    // name below depends on it.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.frame < b.frame; });
    const std::int64_t frames = shape.frames();
    for (std::size_t i = 0; i < entries.size();) {
        const std::int64_t frame = entries[i].frame;
        std::size_t j = i;
        while (j < entries.size() && entries[j].frame == frame)
            ++j;
        // Frames count from 0, so in a file of 1000 frames the last one is 999 and 1000 is already
        // outside. The count is of entries, so a range lying wholly past the end adds two.
        if (frame >= frames) {
            result.pastEnd += int(j - i);
            i = j;
            continue;
        }
        const auto points = std::count_if(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(j),
                                          [](const Entry &e) { return !e.fromRange; });
        // Only point entries count as merged, as range ends regularly meet a marker. Three points
        // on a frame add 2, one point with two range ends adds 0, and range ends alone would give
        // -1 without the max.
        result.merged += int(std::max<std::ptrdiff_t>(points - 1, 0));
        MarkerRecord m;
        m.position = frame * shape.bytesPerFrame;
        // The first name that is not from a range's end, else the first name.
        const Entry *named = nullptr;
        for (std::size_t k = i; k < j; ++k) {
            // A weak name is held only until a stronger one turns up; a strong one is never
            // replaced. The loop flags are gathered from all entries of the frame, whichever of
            // them gives the name.
            if (entries[k].hasName && (!named || (named->weakName && !entries[k].weakName)))
                named = &entries[k];
            m.isLoopStart = m.isLoopStart || entries[k].loopStart;
            m.isLoopEnd = m.isLoopEnd || entries[k].loopEnd;
        }
        if (named)
            m.markerName = named->name;
        result.markers.push_back(m);
        i = j;
    }
    return result;
}

ImportResult importFile(const QString &path, const AudioShape &shape)
{
    ImportResult result;
    const QString name = QFileInfo(path).fileName();
    const std::optional<Format> format = formatOfPath(path);
    if (!format) {
        result.error = u"%1: not a marker file (.cue, .txt or .json)"_s.arg(name);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = u"%1: cannot be read: %2"_s.arg(name, file.errorString());
        return result;
    }
    // One byte more than the limit is requested, so an oversized file shows itself without being
    // read whole.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        result.error = u"%1: too large for a marker file"_s.arg(name);
        return result;
    }
    return read(*format, bytes, shape, name);
}

} // namespace loopdeck::interchange
