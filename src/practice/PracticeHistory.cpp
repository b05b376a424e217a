/*
 * Keeps practice sessions in memory and moves them to and from a tab-separated text file. Loading
 * sorts the lines into parsed sessions and kept lines that did not parse; saving writes the
 * header, the sessions and then the kept lines. lineOf and parseLine are a pair and must agree on
 * the order and number of fields. A failed load sets m_keepAsideFirst, which makes the next save
 * put the existing file aside before replacing it.
 */
#include "practice/PracticeHistory.h"

#include "common/AtomicFile.h"
#include "common/TextFile.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace loopdeck {

const QString PracticeHistory::kHeader = u"#loopdeck practice history\t1"_s;

namespace {

// The number of fields lineOf writes; parseLine rejects a line with any other count, so both
// change together.
constexpr int kFields = 13;

// Names may hold anything; tabs and line ends would break the line.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += u"\\\\"_s; break;
        case u'\t': out += u"\\t"_s; break;
        case u'\r': out += u"\\r"_s; break;
        case u'\n': out += u"\\n"_s; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escaped() in one pass from left to right, so an escaped backslash followed by the letter
// t gives a backslash and a t, not a tab. A lone backslash at the end or an unknown escape gives
// nothing, and the line is then rejected.
std::optional<QString> unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i].unicode()) {
        case u'\\': out += u'\\'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'n': out += u'\n'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

QString speedsText(const std::map<int, int> &speeds)
{
    QStringList parts;
    for (const auto &[speed, passes] : speeds)
        parts.append(u"%1x%2"_s.arg(speed).arg(passes));
    return parts.join(u' ');
}

// Reads what speedsText writes: "80x3 100x2" gives 3 passes at 80 percent and 2 at 100. An empty
// text gives an empty map, which is valid.
std::optional<std::map<int, int>> parseSpeeds(const QString &text)
{
    std::map<int, int> speeds;
    for (const QString &part : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype x = part.indexOf(u'x');
        bool ok1 = false, ok2 = false;
        // Without an 'x', x is -1 and both calls get the whole part; the x < 0 test below rejects
        // it whatever they return.
        const int speed = part.left(x).toInt(&ok1);
        const int passes = part.mid(x + 1).toInt(&ok2);
        if (x < 0 || !ok1 || !ok2 || speed < 1 || speed > 1000 || passes < 1)
            return std::nullopt;
        // A speed listed twice is summed: "80x1 80x2" gives 3 passes at 80.
        speeds[speed] += passes;
    }
    return speeds;
}

} // namespace

QString PracticeHistory::lineOf(const PracticeSession &s)
{
    const Passage &p = s.passage;
    const QStringList fields{
        escaped(p.fileName),
        QString::number(p.streamLength),
        QString::number(p.rate),
        QString::number(p.channels),
        QString::number(p.start),
        QString::number(p.end),
        escaped(p.name),
        s.when.toUTC().toString(Qt::ISODateWithMs),
        QString::number(s.seconds, 'f', 3),
        QString::number(s.passes),
        QString::number(s.misses),
        QString::number(s.bestClean),
        speedsText(s.speeds),
    };
    return fields.join(u'\t');
}

std::optional<PracticeSession> PracticeHistory::parseLine(const QString &line)
{
    const QStringList f = line.split(u'\t');
    if (f.size() != kFields)
        return std::nullopt;
    PracticeSession s;
    Passage &p = s.passage;
    // One entry per numeric field, in the order they are read; a further number needs a larger
    // array and its own index.
    bool ok[9] = {};
    const auto file = unescaped(f[0]);
    const auto name = unescaped(f[6]);
    p.streamLength = f[1].toLongLong(&ok[0]);
    p.rate = f[2].toInt(&ok[1]);
    p.channels = f[3].toInt(&ok[2]);
    p.start = f[4].toLongLong(&ok[3]);
    p.end = f[5].toLongLong(&ok[4]);
    // ISODate also accepts the milliseconds lineOf writes. A time without an offset counts as
    // local time, so it is converted to UTC further down.
    s.when = QDateTime::fromString(f[7], Qt::ISODate);
    s.seconds = f[8].toDouble(&ok[5]);
    s.passes = f[9].toInt(&ok[6]);
    s.misses = f[10].toInt(&ok[7]);
    s.bestClean = f[11].toInt(&ok[8]);
    const auto speeds = parseSpeeds(f[12]);
    for (bool b : ok)
        if (!b)
            return std::nullopt;
    if (!file || !name || !speeds || !s.when.isValid())
        return std::nullopt;
    p.fileName = *file;
    p.name = *name;
    s.speeds = *speeds;
    s.when = s.when.toUTC();
    // Numbers that parse can still contradict each other, such as 3 misses in 2 passes or an end
    // beyond the stream; such a line is rejected as a whole.
    if (!p.valid() || p.end > p.streamLength || s.seconds < 0 || s.passes < 0 || s.misses < 0
        || s.misses > s.passes || s.bestClean < 0 || s.bestClean > 1000)
        return std::nullopt;
    return s;
}

bool PracticeHistory::load(const QString &path, QString *errorText)
{
    // Cleared before the file is looked at, so a missing or unreadable file leaves no sessions of
    // an earlier load behind.
    m_sessions.clear();
    m_kept.clear();
    m_keepAsideFirst = false;
    if (!QFileInfo::exists(path))
        return true;
    const auto lines = readTextLines(path, kMaxFileBytes);
    if (!lines) {
        m_keepAsideFirst = true;
        if (errorText)
            *errorText = u"the file cannot be read or is far too large"_s;
        return false;
    }
    for (const QString &line : *lines) {
        if (line.isEmpty() || line == kHeader)
            continue;
        // Sessions go through add(), so the bound on their number holds for a loaded file too.
        // Unreadable lines past kMaxKeptLines are dropped and will be missing from the next save.
        if (auto s = parseLine(line))
            add(std::move(*s));
        else if (m_kept.size() < kMaxKeptLines)
            m_kept.append(line);
    }
    return true;
}

QByteArray PracticeHistory::text() const
{
    QByteArray out = kHeader.toUtf8() + "\r\n";
    for (const PracticeSession &s : m_sessions)
        out += lineOf(s).toUtf8() + "\r\n";
    for (const QString &line : m_kept)
        out += line.toUtf8() + "\r\n";
    return out;
}

bool PracticeHistory::save(const QString &path, QString *errorText)
{
    // A file that could not be read is the user's: keep it before replacing it.
    if (m_keepAsideFirst && QFileInfo::exists(path)) {
        // An empty result means the old file could not be put aside; stopping here leaves it in
        // place.
        if (keepAside(path, false, errorText).isEmpty())
            return false;
    }
    if (!writeFileAtomically(path, text(), errorText))
        return false;
    // Cleared only after a successful write, so a failed save keeps the flag for the next try.
    m_keepAsideFirst = false;
    return true;
}

std::size_t PracticeHistory::add(PracticeSession session)
{
    m_sessions.push_back(std::move(session));
    // Erasing from the front moves the remaining sessions down: with 20001 entries the first goes
    // and the new one ends at index 19999. An index obtained before this call may therefore point
    // to another session afterwards.
    if (m_sessions.size() > std::size_t(kMaxSessions))
        m_sessions.erase(m_sessions.begin(), m_sessions.end() - kMaxSessions);
    return m_sessions.size() - 1;
}

// Compares start times rather than trusting the stored order; on equal times the later entry wins.
// Sessions without a clean pass are passed over, so an older clean speed can still be the answer.
std::optional<int> PracticeHistory::lastCleanSpeed(const Passage &passage) const
{
    const PracticeSession *latest = nullptr;
    for (const PracticeSession &s : m_sessions)
        if (s.bestClean > 0 && s.passage.samePassage(passage) && (!latest || s.when >= latest->when))
            latest = &s;
    if (!latest)
        return std::nullopt;
    return latest->bestClean;
}

} // namespace loopdeck
