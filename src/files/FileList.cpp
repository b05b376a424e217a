/*
 * Keeps a list of files in one fixed record order and derives the rows on screen from it in
 * stages. fill() stats the paths into records, sortRecords() orders their numbers, rebuild()
 * filters these into the shown rows, and indexRows() maps records back to rows so that a length
 * measured later finds its row. Changing the sort, filter or shuffle rearranges numbers and leaves
 * the records in place. Marks and click positions belong to shown rows, so they start over when
 * those rows are rebuilt or shuffled.
 */
#include "files/FileList.h"

#include "common/TimeFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Folds only A to Z, by adding 32 to the code; "É" and "é" therefore stay different in a filter.
QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

int compareRecords(const FileRecord &a, const FileRecord &b, FileColumn column)
{
    switch (column) {
    // The source position stands in for the name, so this column restores the order of the fill
    // and has no ties.
    case FileColumn::Name: return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
    case FileColumn::Size: return a.facts.size < b.facts.size ? -1 : (a.facts.size > b.facts.size ? 1 : 0);
    case FileColumn::Type: return a.facts.type.compare(b.facts.type);
    case FileColumn::Length: return a.seconds < b.seconds ? -1 : (a.seconds > b.seconds ? 1 : 0);
    case FileColumn::Date: {
        // A missing file (no date) sorts before every dated one.
        const qint64 x = a.facts.created.isValid() ? a.facts.created.toMSecsSinceEpoch() : INT64_MIN;
        const qint64 y = b.facts.created.isValid() ? b.facts.created.toMSecsSinceEpoch() : INT64_MIN;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
    return 0;
}

} // namespace

bool matchesFilter(const QString &name, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QString lowerName = asciiLower(name);
    // Blanks stay in a token: "kick, snare" gives "kick" and " snare". A filter of commas alone
    // gives no token and so matches no name, unlike an empty filter.
    const QStringList tokens = asciiLower(filter).split(u',', Qt::SkipEmptyParts);
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const QString &token) { return lowerName.contains(token, Qt::CaseSensitive); });
}

// 1536 gives 1.5 KiB. The size -1 of a file that was not found is shown as 0 bytes.
QString formatFileSize(std::int64_t n)
{
    // One rule for every size: binary units named as such, one decimal.
    if (n < 1024)
        return n == 1 ? u"1 byte"_s : QLocale().toString(std::max<std::int64_t>(n, 0)) + u" bytes"_s;
    // The last unit has no successor, so larger sizes just grow in TiB.
    static const char16_t *const units[] = {u"KiB", u"MiB", u"GiB", u"TiB"};
    double value = double(n) / 1024.0;
    std::size_t unit = 0;
    // 1023.96 KiB would read "1024.0 KiB": the next unit then.
    while (unit + 1 < std::size(units) && std::round(value * 10.0) >= 1024.0 * 10.0) {
        value /= 1024.0;
        ++unit;
    }
    return QLocale().toString(value, 'f', 1) + u' ' + QString::fromUtf16(units[unit]);
}

QString lengthText(double seconds)
{
    // The clock form for every length; a short one keeps its milliseconds.
    const double days = seconds / kSecondsPerDay;
    return formatTime(seconds < 10.0, days);
}

QString dateText(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return date.toLocalTime().toString(u"M/d/yyyy  hh:mm"_s);
}

qsizetype dateTextSize(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    // Local time is within a day of UTC, so away from the ends of a month and
    // from the 9th and 10th neither the month nor the count of the day's
    // digits can differ: the conversion to local time, the costly part of a
    // date's text, is needed only near those.
    const QDate utc = date.toUTC().date();
    const int day = utc.day();
    const bool fourDigitYear = utc.year() >= 1000 && utc.year() <= 9999;
    // A UTC day of 2 to 8 is 1 to 9 in local time, always one digit; 11 to 27 is 10 to 28, always
    // two.
    if (fourDigitYear && ((day >= 2 && day <= 8) || (day >= 11 && day <= 27))) {
        const auto digits = [](int n) { return n >= 10 ? 2 : 1; };
        // Month, slash, day, slash, year, two blanks, hh:mm. March 7, 2024 gives 1 + 1 + 1 + 1 + 4
        // + 2 + 5 = 15. Must be kept in step with the format in dateText().
        return digits(utc.month()) + 1 + digits(day) + 1 + 4 + 2 + 5;
    }
    return dateText(date).size();
}

std::uint64_t FileList::fill(const QStringList &paths)
{
    // A new id first of all: results still on their way for the previous list no longer match in
    // setLength().
    ++m_fillId;
    m_paths = paths;
    m_records.clear();
    m_records.reserve(std::size_t(paths.size()));
    int index = 0;
    FileFactsReader reader;
    for (const QString &path : paths)
        m_records.push_back(FileRecord{++index, reader.read(path), 0.0});
    m_orderColumn = FileColumn::Name;
    m_descending = false;
    sortRecords();
    rebuild();
    return m_fillId;
}

bool FileList::headerClicked(int column)
{
    if (m_scanning || column < 0 || column >= kFileColumnCount)
        return false;
    m_orderColumn = FileColumn(column);
    if (column == m_sortColumn) {
        // The toggle holds the direction of the last repeated click. With the initial state,
        // column 0 and false, a first click on "File name" already counts as a repeat and sorts
        // descending; the next one sorts ascending.
        m_descending = !m_sortToggle;
        m_sortToggle = !m_sortToggle;
    } else {
        m_descending = false;
        m_sortToggle = false;
    }
    sortRecords();
    rebuild();
    m_sortColumn = column;
    return true;
}

// Sorts record numbers, not the records, because setLength() finds a record by its source
// position.
void FileList::sortRecords()
{
    m_sorted.resize(m_records.size());
    std::iota(m_sorted.begin(), m_sorted.end(), 0);
    // Equal keys keep the source order, whichever way the column runs.
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](int a, int b) {
        const int c = compareRecords(m_records[std::size_t(a)], m_records[std::size_t(b)], m_orderColumn);
        // Swapping the sign keeps equal keys "not less" in both directions; negating the ascending
        // result would break the strict ordering stable_sort requires.
        return m_descending ? c > 0 : c < 0;
    });
}

void FileList::setFilter(const QString &filter)
{
    m_filter = filter;
    rebuild();
}

// Filters the existing m_sorted without sorting again, so lengths measured since the last sort
// don't move rows here.
void FileList::rebuild()
{
    m_ctrlRow = m_shiftRow = m_anchorRow = -1;
    m_shown.clear();
    for (int r : m_sorted)
        if (matchesFilter(m_records[std::size_t(r)].facts.fileName, m_filter))
            m_shown.push_back(r);
    m_marks.assign(m_shown.size(), false);
    indexRows();
}

// Must follow every change to m_shown, or setLength() would report the wrong row.
void FileList::indexRows()
{
    m_rowOfRecord.assign(m_records.size(), -1);
    for (std::size_t i = 0; i < m_shown.size(); ++i)
        m_rowOfRecord[std::size_t(m_shown[i])] = int(i);
}

int FileList::rowOf(const QString &path) const
{
    for (std::size_t i = 0; i < m_shown.size(); ++i)
        if (m_records[std::size_t(m_shown[i])].facts.fullName == path)
            return int(i);
    return -1;
}

// Files not yet measured add 0, so the total grows as lengths come in.
double FileList::totalSeconds() const
{
    double total = 0;
    for (int r : m_shown)
        total += m_records[std::size_t(r)].seconds;
    return total;
}

QString FileList::countText() const
{
    return u"(Files:"_s + QString::number(rowCount()) + u"  Total length: "_s
        + formatTime(false, totalSeconds() / kSecondsPerDay) + u')';
}

void FileList::shuffle(std::mt19937 &random)
{
    m_ctrlRow = m_shiftRow = m_anchorRow = -1;
    std::shuffle(m_shown.begin(), m_shown.end(), random);
    m_marks.assign(m_shown.size(), false);
    indexRows();
}

int FileList::setLength(std::uint64_t fillId, int index, double seconds)
{
    if (fillId != m_fillId || index < 1 || index > int(m_paths.size()))
        return -1;
    const int record = index - 1; // records stay in source order
    // NaN would compare equal to everything and upset the Length sort; it, infinities and negative
    // values are stored as 0, the same as not measured.
    m_records[std::size_t(record)].seconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    return m_rowOfRecord[std::size_t(record)];
}

// The click rows choose the case: a Ctrl row without a Shift row flips one mark, any Shift row
// marks a range, and neither makes a plain selection of r, the only case that uses r.
void FileList::updateSelection(int r)
{
    if (m_ctrlRow >= 0 && m_shiftRow < 0) {
        if (m_ctrlRow < rowCount())
            m_marks[std::size_t(m_ctrlRow)] = !m_marks[std::size_t(m_ctrlRow)];
    } else if (m_shiftRow >= 0) {
        // Anchor 5 and Shift row 2 mark rows 2 to 5; without an anchor, rows 0 to 2. The upper end
        // is cut to the last row.
        const int from = m_anchorRow < 0 ? 0 : std::min(m_anchorRow, m_shiftRow);
        const int to = std::min(m_anchorRow < 0 ? m_shiftRow : std::max(m_anchorRow, m_shiftRow), rowCount() - 1);
        for (int i = from; i <= to; ++i)
            m_marks[std::size_t(i)] = true;
    } else {
        std::fill(m_marks.begin(), m_marks.end(), false);
        if (r >= 0 && r < rowCount())
            m_marks[std::size_t(r)] = true;
    }
}

void FileList::selectRow(int r)
{
    m_ctrlRow = m_shiftRow = -1;
    m_anchorRow = r;
    updateSelection(r);
}

void FileList::ctrlClick(int r)
{
    // A Shift row left from an earlier click would win over the Ctrl row. The anchor stays, so a
    // later Shift click still starts from the last plain selection.
    m_shiftRow = -1;
    m_ctrlRow = r;
    updateSelection(-1);
}

void FileList::shiftClick(int r)
{
    m_shiftRow = r;
    updateSelection(-1);
}

void FileList::markCurrentRow(int r)
{
    std::fill(m_marks.begin(), m_marks.end(), false);
    if (r >= 0 && r < rowCount())
        m_marks[std::size_t(r)] = true;
}

void FileList::markAll() { std::fill(m_marks.begin(), m_marks.end(), true); }

void FileList::clearMarks() { std::fill(m_marks.begin(), m_marks.end(), false); }

void FileList::invertMarks() { m_marks.flip(); }

// The paths come in the order shown, shuffled or sorted; files the filter hides have no mark and
// are left out.
QStringList FileList::markedPaths() const
{
    QStringList out;
    for (int i = 0; i < rowCount(); ++i)
        if (m_marks[std::size_t(i)])
            out.append(row(i).facts.fullName);
    return out;
}

} // namespace loopdeck
