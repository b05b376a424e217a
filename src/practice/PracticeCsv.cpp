/*
 * Converts practice sessions to CSV and back. Writing puts out a fixed header and one row per
 * session, with frames and seconds worked out from the byte positions for the benefit of other
 * programs. Reading splits the text into rows, finds the needed columns by header name, and
 * rebuilds from them the tab-separated line that PracticeHistory::parseLine takes, so the range
 * checks live in one place. The derived frame and second columns are not read back.
 */
#include "practice/PracticeCsv.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace loopdeck::practicecsv {

namespace {

// The order must match the field list in write(), which fills the columns by position.
const QStringList kColumns{u"file"_s,       u"stream_bytes"_s, u"rate"_s,        u"channels"_s,
                           u"start_byte"_s, u"end_byte"_s,     u"start_frame"_s, u"end_frame"_s,
                           u"start_seconds"_s, u"end_seconds"_s, u"name"_s,      u"when_utc"_s,
                           u"seconds"_s,    u"passes"_s,       u"misses"_s,      u"best_clean_speed"_s,
                           u"speeds"_s};

// A quote inside a field is doubled: a,"b" becomes "a,""b""". Fields without a comma, quote or
// line end stay bare.
QString quoted(const QString &field)
{
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    QString out = field;
    out.replace(u"\""_s, u"\"\""_s);
    return u'"' + out + u'"';
}

// The rows of a CSV text: quoted fields may hold commas, quotes and line ends.
std::vector<QStringList> rowsOf(const QString &text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    // `any` tells a row with empty fields from a blank line: a line holding just "" gives one
    // empty field, while a blank line gives no row.
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // This doubled quote has to be tested before the single one, which would otherwise end
            // the quoted part halfway through the pair.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            inQuotes = true;
            any = true;
        } else if (c == u',') {
            row.append(field);
            field.clear();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (any || !field.isEmpty()) {
                row.append(field);
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last row may lack a line end. An unclosed quote also arrives here, with the rest of the
    // text in its field.
    if (any || !field.isEmpty()) {
        row.append(field);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

QByteArray write(const std::vector<PracticeSession> &sessions)
{
    QByteArray out = kColumns.join(u',').toUtf8() + "\r\n";
    for (const PracticeSession &s : sessions) {
        const Passage &p = s.passage;
        QStringList speeds;
        for (const auto &[speed, passes] : s.speeds)
            speeds.append(u"%1x%2"_s.arg(speed).arg(passes));
        // Only the two names are free text and need quoting; the other fields hold no comma, quote
        // or line end. Numbers come from QString::number, whose decimal point does not depend on
        // the locale.
        const QStringList fields{
            quoted(p.fileName),
            QString::number(p.streamLength),
            QString::number(p.rate),
            QString::number(p.channels),
            QString::number(p.start),
            QString::number(p.end),
            QString::number(p.frameOf(p.start)),
            QString::number(p.frameOf(p.end)),
            QString::number(p.secondsOf(p.start), 'f', 6),
            QString::number(p.secondsOf(p.end), 'f', 6),
            quoted(p.name),
            s.when.toUTC().toString(Qt::ISODateWithMs),
            QString::number(s.seconds, 'f', 3),
            QString::number(s.passes),
            QString::number(s.misses),
            QString::number(s.bestClean),
            speeds.join(u' '),
        };
        out += fields.join(u',').toUtf8() + "\r\n";
    }
    return out;
}

std::optional<std::vector<PracticeSession>> read(const QByteArray &csv, int *skipped)
{
    const std::vector<QStringList> rows = rowsOf(QString::fromUtf8(csv));
    if (rows.empty())
        return std::nullopt;
    // The history's own line form checks every field: build that line from
    // the columns it needs.
    const QStringList needed{u"file"_s,   u"stream_bytes"_s, u"rate"_s,   u"channels"_s, u"start_byte"_s,
                             u"end_byte"_s, u"name"_s,       u"when_utc"_s, u"seconds"_s, u"passes"_s,
                             u"misses"_s, u"best_clean_speed"_s, u"speeds"_s};
    // Holds the row index of each needed column, in the order parseLine expects its fields. For a
    // file from write() that is 0 to 5, then 10 to 16, as the four derived columns are left out.
    // If parseLine's field order changes, `needed` must change with it.
    std::vector<qsizetype> at;
    for (const QString &column : needed) {
        const qsizetype index = rows[0].indexOf(column);
        if (index < 0)
            return std::nullopt;
        at.push_back(index);
    }
    std::vector<PracticeSession> sessions;
    int bad = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        QStringList fields;
        bool complete = true;
        for (qsizetype index : at) {
            // Short rows count as skipped; extra fields at the end of a row are ignored.
            if (index >= rows[r].size()) {
                complete = false;
                break;
            }
            // Backslashes are doubled first; done later, that step would also double the ones just
            // put in for tabs and line ends.
            QString f = rows[r][index];
            // The history line escapes what would break it.
            f.replace(u"\\"_s, u"\\\\"_s).replace(u"\t"_s, u"\\t"_s).replace(u"\r"_s, u"\\r"_s).replace(u"\n"_s, u"\\n"_s);
            fields.append(f);
        }
        std::optional<PracticeSession> s;
        if (complete)
            s = PracticeHistory::parseLine(fields.join(u'\t'));
        if (s)
            sessions.push_back(std::move(*s));
        else
            ++bad;
    }
    if (skipped)
        *skipped = bad;
    return sessions;
}

} // namespace loopdeck::practicecsv
