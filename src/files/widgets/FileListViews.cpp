/*
 * Draws the file list and the recent folders and reports what the mouse and keys do in them.
 * FileListTable keeps no rows of its own: it reads the FileList when the view asks, so whoever
 * changes the list must call reset() or lengthChanged() afterwards. ListGrid turns presses,
 * releases and arrow keys into signals and selects nothing itself. ListRowDelegate asks for the
 * mark and the hovered row anew at each paint, so a change in either needs only a repaint of the
 * viewport, not a model signal.
 */
#include "files/widgets/FileListViews.h"
#include "common/PathCodec.h"

#include "common/FileKey.h"
#include "ui/Theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

using namespace Qt::StringLiterals;

namespace loopdeck {

// The list is held by reference and must outlive the model.
FileListTable::FileListTable(const FileList &list, QObject *parent)
    : QAbstractTableModel(parent)
    , m_list(list)
    , m_nameHeader(u"File name"_s)
{
}

// Called after the list has changed, so nothing happens between begin and end. The views drop
// their indexes and ask for everything again.
void FileListTable::reset()
{
    beginResetModel();
    endResetModel();
}

// Redraws one cell and keeps the scroll position, which makes it cheap enough for lengths that
// come in one by one. A row outside the list gives an invalid index.
void FileListTable::lengthChanged(int row)
{
    const QModelIndex cell = index(row, int(FileColumn::Length));
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

void FileListTable::setNameHeader(const QString &text)
{
    m_nameHeader = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

// A valid parent is a cell, and cells have no children; giving them 0 rows keeps the table flat.
int FileListTable::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_list.rowCount(); }

int FileListTable::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kFileColumnCount; }

QVariant FileListTable::data(const QModelIndex &index, int role) const
{
    // An index can still name a row the list no longer has, so the row is checked against the list
    // as it is now.
    if (!index.isValid() || index.row() >= m_list.rowCount())
        return {};
    const FileRecord &r = m_list.row(index.row());
    // The name column shows the file name only; its tooltip gives the full path.
    if (role == Qt::ToolTipRole && index.column() == 0)
        return displayPath(r.facts.fullName);
    if (role != Qt::DisplayRole)
        return {};
    switch (FileColumn(index.column())) {
    case FileColumn::Name:
        return displayPath(r.facts.fileName);
    case FileColumn::Size: return formatFileSize(r.facts.size);
    case FileColumn::Type: return r.facts.type;
    case FileColumn::Length: return lengthText(r.seconds);
    case FileColumn::Date: return dateText(r.facts.created);
    }
    return {};
}

namespace {

// The arrow the header shows on the column the rows are in order of: up for
// ascending, down for descending, drawn in the header's text colour.
QPixmap sortArrow(bool descending)
{
    QPixmap arrow(9, 9);
    arrow.fill(Qt::transparent);
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // y grows downwards: the tip at 1.5 with the base at 7.5 points up, and the other way round
    // points down.
    const QPolygonF up{QPointF(0.5, 7.5), QPointF(8.5, 7.5), QPointF(4.5, 1.5)};
    const QPolygonF down{QPointF(0.5, 1.5), QPointF(8.5, 1.5), QPointF(4.5, 7.5)};
    p.drawPolygon(descending ? down : up);
    return arrow;
}

} // namespace

QVariant FileListTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // The sorted column shows an arrow and says so over it.
    if (role == Qt::DecorationRole || role == Qt::ToolTipRole) {
        // The arrow and the tooltip are worked out from the list on each call, so after a sort
        // they are right as soon as the header is asked again, as it is after reset().
        if (section != int(m_list.orderColumn()))
            return {};
        if (role == Qt::ToolTipRole)
            return m_list.descending() ? u"The rows are in descending order of this column"_s
                                       : u"The rows are in ascending order of this column"_s;
        return sortArrow(m_list.descending());
    }
    if (role != Qt::DisplayRole)
        return {};
    // These numbers must keep to the values of FileColumn, which data() uses for the cells;
    // otherwise a title would stand over another column's texts.
    switch (section) {
    case 0: return m_nameHeader;
    case 1: return u"Size"_s;
    case 2: return u"Type"_s;
    case 3: return u"Length"_s;
    case 4: return u"Date created"_s;
    default: return {};
    }
}

// hoverRow is a pointer so that the delegate sees the grid's present value at each paint. It is
// not owned and must stay valid as long as the delegate paints; null means no hover colour, and an
// empty marked function means no marks.
ListRowDelegate::ListRowDelegate(std::function<bool(int)> marked, const int *hoverRow, bool shortenAtStart,
                                 QObject *parent)
    : QStyledItemDelegate(parent)
    , m_marked(std::move(marked))
    , m_hoverRow(hoverRow)
    , m_shortenAtStart(shortenAtStart)
{
}

QString shortenedFolderText(const QString &text, const QFontMetrics &metrics, int width)
{
    // A text that fits is returned whole, final separator included; only a shortened one loses its
    // last character.
    if (metrics.horizontalAdvance(text) < width)
        return text;
    // The longest tail that fits after "... "; drawn without its final
    // character, the separator that ends every folder entry.
    const QString lead = u"... "_s;
    // A binary search over the tail length. Rounding mid up keeps it moving: with lo 3 and hi 4,
    // mid is 4, so either lo becomes 4 or hi becomes 3. Rounded down, mid would be 3 and the loop
    // would never end. If no tail fits, lo stays 0 and the result is "...".
    qsizetype lo = 0, hi = text.size(); // tail length: lo fits, hi unknown
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(lead + text.right(mid)) < width)
            lo = mid;
        else
            hi = mid - 1;
    }
    QString shortened = lead + text.right(lo);
    shortened.chop(1);
    return shortened;
}

void ListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    const bool marked = m_marked && m_marked(row);
    // The colour names count rows from one, so row 0 takes the odd colour. The order of the tests
    // is the precedence: hover replaces the stripe, and a mark replaces both.
    QColor background = row % 2 == 0 ? theme::kListRowOdd : theme::kListRowEven;
    if (m_hoverRow && *m_hoverRow == row)
        background = theme::kListHover;
    if (marked)
        background = theme::kListMarked;
    painter->fillRect(option.rect, background);
    painter->setPen(marked ? theme::kListMarkedText : theme::kListText);
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(5, 2, -2, 0);
    QString text = index.data(Qt::DisplayRole).toString();
    // Folder texts lose their start, since the end of a path tells folders apart; file texts lose
    // their end. In a cell 100 wide a folder text is measured against 95, while the others get the
    // 93 of textRect.
    if (m_shortenAtStart)
        text = shortenedFolderText(text, option.fontMetrics, option.rect.width() - 5);
    else
        text = option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

ListGrid::ListGrid(bool takesArrowKeys, QWidget *parent)
    : QTableView(parent)
    , m_takesArrowKeys(takesArrowKeys)
{
    // The marks belong to the file list, so the view's own selection is switched off; otherwise
    // there would be two that could disagree.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    // Without tracking, move events come only while a button is held, and the hover row would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(takesArrowKeys ? Qt::StrongFocus : Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumSectionSize(18);
    horizontalHeader()->setFixedHeight(24);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = theme::labelFont(12);
    setFont(font);
    // The section text is black to match sortArrow(), which paints in black; change the two
    // together.
    setStyleSheet(u"QTableView { background: %1; border: none; outline: none; }"
                  "QHeaderView::section { color: black; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                  " stop:0 %2, stop:0.5 %3, stop:1 %4); border: none; border-right: 1px solid %5;"
                  " padding-left: 5px; font-weight: bold; }"_s
                      .arg(theme::kBackgroundTile.base.name(), theme::kListHeaderFace.top.name(),
                           theme::kListHeader.name(), theme::kListHeaderFace.bottom.name(), theme::kFrame.name()));
}

void ListGrid::keyPressEvent(QKeyEvent *event)
{
    // The list keeps Up and Down; every other key is the window's.
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (m_takesArrowKeys && arrow) {
        Q_EMIT arrowStep(event->key() == Qt::Key_Up ? -1 : +1, event->modifiers());
        event->accept();
        return;
    }
    // An ignored event goes on to the parent widget. The base class is not called, so the table's
    // own key handling, such as its search by typed letters, does not run.
    event->ignore();
}

void ListGrid::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken even for a press below the last row, where rowAt() gives -1 and no signal is
    // sent.
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0)
        Q_EMIT rowPressed(row, event->button(), event->modifiers());
    event->accept();
}

void ListGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0)
        Q_EMIT rowReleased(row, event->button(), event->globalPosition().toPoint());
    event->accept();
}

void ListGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging across rows selects nothing; only the hover follows the mouse.
    const int row = rowAt(event->position().toPoint().y());
    if (row != m_hoverRow) {
        m_hoverRow = row;
        viewport()->update();
    }
    event->accept();
}

// Qt sends the second press of a quick pair as a double click. Passed on as a press, two fast
// clicks give two rowPressed signals and neither is lost.
void ListGrid::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }

void ListGrid::leaveEvent(QEvent *event)
{
    // Without this the last row touched would keep its hover colour after the mouse has gone.
    if (m_hoverRow != -1) {
        m_hoverRow = -1;
        viewport()->update();
    }
    QTableView::leaveEvent(event);
}

ShuffleButton::ShuffleButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(24, 20);
    setCursor(Qt::PointingHandCursor);
}

void ShuffleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), isDown() ? theme::kPanel : theme::kListButton);
    p.setPen(QPen(underMouse() ? theme::kAccent : theme::kBrightText, 1.6));
    // In the 24 by 20 button this box runs from x 5 to 18 and y 5 to 15. Each curve joins a left
    // corner to the opposite right one, so they cross at the middle, and the arrowheads reach 3 px
    // back from the right edge.
    const QRectF b = QRectF(rect()).adjusted(5, 5, -6, -5);
    QPainterPath one, two;
    one.moveTo(b.left(), b.top());
    one.cubicTo(b.center().x(), b.top(), b.center().x(), b.bottom(), b.right(), b.bottom());
    two.moveTo(b.left(), b.bottom());
    two.cubicTo(b.center().x(), b.bottom(), b.center().x(), b.top(), b.right(), b.top());
    p.drawPath(one);
    p.drawPath(two);
    for (qreal y : {b.top(), b.bottom()}) {
        p.drawLine(QPointF(b.right(), y), QPointF(b.right() - 3, y - 2.5));
        p.drawLine(QPointF(b.right(), y), QPointF(b.right() - 3, y + 2.5));
    }
}

void ShuffleButton::enterEvent(QEnterEvent *e)
{
    // The pen colour depends on underMouse(), so entering and leaving both need a repaint.
    update();
    QAbstractButton::enterEvent(e);
}

void ShuffleButton::leaveEvent(QEvent *e)
{
    update();
    QAbstractButton::leaveEvent(e);
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return u"Recent folders"_s;
    return {};
}

// QStringListModel makes its rows editable; taking the flag away keeps a folder from being renamed
// in place.
Qt::ItemFlags FolderModel::flags(const QModelIndex &index) const
{
    return QStringListModel::flags(index) & ~Qt::ItemIsEditable;
}

} // namespace loopdeck
