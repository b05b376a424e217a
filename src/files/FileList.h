#pragma once

#include "files/FileFacts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>
#include <vector>

namespace loopdeck {

// One file of the list: what the file system says of it, where it stood in the
// list it was filled from, and its playing length once measured.
struct FileRecord
{
    int index = 0;        // 1-based position in the fill's path list
    FileFacts facts;
    double seconds = 0.0; // 0 until the length scanner has measured it
};

// The columns of the file list, in their order on screen.
enum class FileColumn { Name = 0, Size, Type, Length, Date };
inline constexpr int kFileColumnCount = 5;

// The file list's rows and the user's view of them: the sort order chosen by
// header clicks, the name filter, a shuffled order of the shown rows, and the
// rows marked for removal. Owned by one thread (the window's); the length
// scanner's results reach it through setLength() tagged with their fill.
//
// Rows are numbered 0 … rowCount() - 1 in the order shown; "none" is -1.
class FileList
{
public:
    // Replaces every record by the files of paths, in order, back in source
    // order (the header state and the filter stay). Returns the new fill's id,
    // which tags the length scanner's results for it.
    std::uint64_t fill(const QStringList &paths);
    std::uint64_t fillId() const { return m_fillId; }
    // The paths of the last fill, in fill order.
    const QStringList &paths() const { return m_paths; }
    int recordCount() const { return int(m_records.size()); }

    // A header press on a column. Refused (false, nothing changes) while a length
    // scan runs: its results name records in source order. The same column
    // again alternates descending and ascending; another column starts
    // ascending. "File name" sorts by the source's order.
    bool headerClicked(int column);
    void setScanning(bool scanning) { m_scanning = scanning; }
    bool scanning() const { return m_scanning; }
    int sortColumn() const { return m_sortColumn; }
    // The column the rows are in order of now, and which way it runs ("File
    // name" ascending: the source's order).
    FileColumn orderColumn() const { return m_orderColumn; }
    bool descending() const { return m_descending; }
    bool sortToggle() const { return m_sortToggle; }

    // The filter is kept across fills; setting it rebuilds the shown rows.
    void setFilter(const QString &filter);
    const QString &filter() const { return m_filter; }

    // Rebuilds the shown rows from the records in the sort order, filtered; the
    // marks and the click anchors are cleared; a shuffle is undone.
    void rebuild();
    int rowCount() const { return int(m_shown.size()); }
    const FileRecord &row(int r) const { return m_records[std::size_t(m_shown[std::size_t(r)])]; }
    // The first shown row whose path equals path exactly; -1 when none.
    int rowOf(const QString &path) const;
    // The shown rows' total playing length.
    double totalSeconds() const;
    // "(Files:12  Total length: 45:12)" of the shown rows.
    QString countText() const;

    // Shuffles the shown rows only; the records keep their order, so the next
    // rebuild shows the sort order again. The marks and anchors are cleared.
    void shuffle(std::mt19937 &random);

    // A measured length for record index (1-based, source order) of fill
    // fillId. A result of an older fill is dropped. Returns the shown row that
    // now shows it, or -1 (stale, filtered out or out of range).
    int setLength(std::uint64_t fillId, int index, double seconds);

    // Marks. A plain selection marks only its row and becomes the anchor of a
    // later Shift click; a Ctrl click flips one row; a Shift click marks from
    // the anchor (or the first row) to its row, keeping the marks there are.
    void selectRow(int r);
    void ctrlClick(int r);
    void shiftClick(int r);
    // The row of the open file: only it is marked; the anchors stay.
    void markCurrentRow(int r);
    void markAll();
    void clearMarks();
    void invertMarks();
    bool isMarked(int r) const { return m_marks[std::size_t(r)]; }
    QStringList markedPaths() const;
    int anchorRow() const { return m_anchorRow; }

private:
    void updateSelection(int r);
    void indexRows();
    void sortRecords();

    std::uint64_t m_fillId = 0;
    QStringList m_paths;
    std::vector<FileRecord> m_records; // in source order
    std::vector<int> m_sorted;         // record numbers in the sort order
    std::vector<int> m_shown;          // record numbers as shown (filtered, maybe shuffled)
    std::vector<bool> m_marks;         // per shown row
    std::vector<int> m_rowOfRecord;    // the shown row of each record, or -1
    int m_ctrlRow = -1;
    int m_shiftRow = -1;
    int m_anchorRow = -1;
    int m_sortColumn = 0;
    bool m_sortToggle = false;
    FileColumn m_orderColumn = FileColumn::Name;
    bool m_descending = false;
    bool m_scanning = false;
    QString m_filter;
};

// True when the comma-separated filter is empty or one of its tokens occurs in
// the name. Only ASCII letters are compared without case; tokens are not
// trimmed (a blank is matched like any other character); empty tokens drop.
bool matchesFilter(const QString &name, const QString &filter);

// The Size column: "1.5 KB", "1024 MB", " bytes" for an empty file (at most two
// decimals, no trailing zeros, no leading zero before the decimal point).
QString formatFileSize(std::int64_t bytes);
// The Length column: "4.250 sec" up to 10 s (boundary included), else "3:05",
// "1:02:03", "2Day:3:04:05".
QString lengthText(double seconds);
// The Date column: "3/7/2024  09:05" in local time; empty for a file that was
// not found.
QString dateText(const QDateTime &date);
// The length of dateText(date), found without the text for most dates.
qsizetype dateTextSize(const QDateTime &date);

} // namespace loopdeck
