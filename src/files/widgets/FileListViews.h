#pragma once

#include "files/FileList.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

namespace loopdeck {

// The file list's rows as the view reads them: column 0 the path (drawn as the
// name only), then the size, type, length and date texts.
class FileListTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit FileListTable(const FileList &list, QObject *parent = nullptr);

    // The list changed as a whole (fill, sort, filter, shuffle).
    void reset();
    // One row's length arrived.
    void lengthChanged(int row);
    void setNameHeader(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const FileList &m_list;
    QString m_nameHeader;
};

// Paints the rows of the file list and the recent folders grid: alternating
// dark rows, the row under the mouse, marked rows orange with black text, text
// 5 px in and 2 px down. A folder text too wide for its cell is shortened at its
// start ("... " and the longest tail that fits).
class ListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ListRowDelegate(std::function<bool(int row)> marked, const int *hoverRow, bool shortenAtStart, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::function<bool(int)> m_marked;
    const int *m_hoverRow;
    bool m_shortenAtStart;
};

// The text a folder row shows in width pixels of the font's metrics.
QString shortenedFolderText(const QString &text, const QFontMetrics &metrics, int width);

// A grid of rows with a fixed header: the file list and the recent folders.
// It keeps Up and Down for itself (when it takes keys at all) and lets every
// other key go to the window; the mouse only reports where it was pressed.
class ListGrid : public QTableView
{
    Q_OBJECT

public:
    explicit ListGrid(bool takesArrowKeys, QWidget *parent = nullptr);

    int hoverRow() const { return m_hoverRow; }
    const int *hoverRowPointer() const { return &m_hoverRow; }

Q_SIGNALS:
    void rowPressed(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void rowReleased(int row, Qt::MouseButton button, const QPoint &globalPos);
    // Up (-1) or Down (+1), with the modifiers held.
    void arrowStep(int delta, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_takesArrowKeys;
    int m_hoverRow = -1;
};

// Two crossing arrows: the list in another order.
class ShuffleButton : public QAbstractButton
{
public:
    explicit ShuffleButton(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
};

// The recent folders with their header.
class FolderModel : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};

} // namespace loopdeck
