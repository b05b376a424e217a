/*
 * Builds the file list panel and joins the rows in m_list to the widgets, the length scanner and
 * the chooser of what to open. A source yields a Fill of paths; fill() puts them in m_list,
 * redraws through refresh() and starts the scanner. Measured lengths come back with the id of the
 * fill they belong to, so late ones of a replaced list can be told apart. Presses and arrow steps
 * go to ListChoice, which asks for files to be opened through openRequested. m_list sends the view
 * no signals, so each change to it here is followed by a table reset or a repaint.
 */
#include "files/widgets/FileBrowser.h"

#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "files/FolderListing.h"
#include "files/LengthScanner.h"
#include "files/ListChoice.h"
#include "files/RecentLists.h"
#include "desktop/DesktopLaunch.h"
#include "files/widgets/FileListViews.h"
#include "files/widgets/FilterEdit.h"
#include "files/widgets/FolderTree.h"
#include "files/widgets/PathStrip.h"
#include "ui/ElidingLabel.h"
#include "ui/GlyphButton.h"
#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Time between two ticks of the filter indicator: shown for 400 ms and hidden for 400 ms, so a
// full blink takes 800 ms.
constexpr int kBlinkMs = 400;

// blinkTick() compares the label's style sheet with white() to know which colour is on, so each of
// these must give the same string at every call.
QString grey() { return ui::textColourStyle(theme::kMutedText); }
QString white() { return ui::textColourStyle(Qt::white); }

// Marks and indicators come and go without moving their neighbours.
void keepPlaceWhenHidden(QWidget *widget)
{
    // sizePolicy() gives a copy, so the changed policy has to be set back on the widget to take
    // effect.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// A 7 by 7 dot beside a source button. It starts hidden but keeps its place in the row, so showing
// it later moves nothing.
QLabel *dotMark(QWidget *parent)
{
    auto *mark = new QLabel(parent);
    mark->setFixedSize(7, 7);
    mark->setStyleSheet(u"background: %1; border-radius: 3px;"_s.arg(theme::kListMarked.name()));
    keepPlaceWhenHidden(mark);
    mark->hide();
    return mark;
}

// The button takes no keyboard focus, so a click on it leaves the keys with the widget that had
// them. The panel colour, %3, serves twice: as the border and as the background while pressed.
QPushButton *sectionButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(theme::labelFont(11, true));
    button->setStyleSheet(u"QPushButton { color: %1; background: %2; border: 1px solid %3; padding: 2px 8px; }"
                          "QPushButton:hover { color: %4; } QPushButton:pressed { background: %3; }"_s
                              .arg(theme::kBrightText.name(), theme::kListButton.name(), theme::kPanel.name(),
                                   theme::kAccent.name()));
    return button;
}

} // namespace

// Acts on the press, not on the release. Presses of the other buttons are accepted too, so they do
// not travel on to the parent widget.
void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
    event->accept();
}

// The shuffle generator is seeded from the steady clock, cut to 32 bits, so the order differs from
// one run to the next. The widgets come first, the connections after them, because connect() needs
// both ends to exist.
FileBrowser::FileBrowser(RecentLists &recent, const QString &cacheFolder, QWidget *parent)
    : QWidget(parent)
    , m_recent(recent)
    , m_sources(recent)
    , m_scanner(new LengthScanner(cacheFolder, this))
    , m_choice(new ListChoice(m_list, this))
    , m_random(std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()))
{
    // Told in the status line, as long as this list is there.
    const auto tell = [self = QPointer<FileBrowser>(this)](const QString &what) {
        // The pointer and the text are captured by value: the callback may outlive this widget,
        // and the QPointer then reads as null and the message is dropped.
        return [self, what](const QString &why) {
            if (self)
                self->showStatus(what + u": "_s + why);
        };
    };
    m_desktop.openUrl = [tell](const QUrl &url) {
        // A name that is not text goes as its URL: the opener takes its bytes from it.
        const QString path = pathOfFileUrl(url);
        desktoplaunch::openWithDefault(url.isLocalFile() && !hasUndecodedBytes(path) ? path : url.toString(QUrl::FullyEncoded),
                                       tell(u"Open With"_s));
        // True whatever comes of the launch: a failure is told only through the callback, in the
        // status line.
        return true;
    };
    m_desktop.showInFolder = [tell](const QString &file) { return desktoplaunch::showInFileManager(file, tell(u"Explore"_s)); };
    m_desktop.run = [tell](const QString &appName, const QStringList &command) {
        desktoplaunch::launch(command, false, tell(u"Open With "_s + appName));
        return true;
    };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 5, 6, 6);
    column->setSpacing(4);

    // Above everything the path of the open file.
    m_pathStrip = new PathStrip(this);
    m_pathStrip->setObjectName(u"pathStrip"_s);
    column->addWidget(m_pathStrip);

    // The top row: the sources, what is shown, the filter, shuffle and the switch.
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    m_browserButton = sectionButton(u"Browser"_s, this);
    m_browserButton->setToolTip(
        u"Built-in folder browser: the folders of this computer as a tree. Select a folder here to display its audio files in the file list.\n\n"
        "Mind you that accessing different folders may be done in a number of ways which are faster and more convenient:\n"
        "-use the path label above to quickly navigate its folders and subfolders\n"
        "-use recent directories list\n"
        "-drop a file or folder from the file manager into application's window"_s);
    m_browserButton->setStatusTip(m_browserButton->toolTip());
    m_browserMark = dotMark(this);
    top->addWidget(m_browserButton);
    top->addWidget(m_browserMark);
    top->addSpacing(4);
    m_recentFilesButton = sectionButton(u"Recent Files"_s, this);
    m_recentFilesButton->setToolTip(u"Show the recently played files in the file list"_s);
    m_recentFilesButton->setStatusTip(m_recentFilesButton->toolTip());
    m_recentFilesMark = dotMark(this);
    m_recentDirsButton = sectionButton(u"Recent Dirs."_s, this);
    m_recentDirsButton->setToolTip(u"Show or hide the recently used folders"_s);
    m_recentDirsButton->setStatusTip(m_recentDirsButton->toolTip());
    m_recentDirsMark = dotMark(this);
    top->addWidget(m_recentFilesButton);
    top->addWidget(m_recentFilesMark);
    top->addSpacing(4);
    top->addWidget(m_recentDirsButton);
    top->addWidget(m_recentDirsMark);
    top->addSpacing(12);

    m_showing = ui::makeLabel(u"Showing files in: "_s, {11, true, theme::kLightText}, this);
    // The source's name gives way when the row is short of room, so the count
    // after it never runs into the filter.
    auto *source = new ui::ElidingLabel(Qt::ElideMiddle, this);
    source->setFont(theme::labelFont(11, true));
    source->setStyleSheet(ui::textColourStyle(theme::kAccent));
    m_source = source;
    m_count = ui::makeLabel(QString(), {11, true, theme::kLightText}, this);
    top->addWidget(m_showing);
    top->addSpacing(1);
    top->addWidget(m_source);
    top->addSpacing(5);
    top->addWidget(m_count);
    top->addStretch(1);

    m_filterIcon = new ClickLabel(u"Filter:"_s, this);
    m_filterIcon->setFont(theme::labelFont(11, true));
    m_filterIcon->setStyleSheet(ui::textColourStyle(theme::kLightText));
    m_filterIcon->setToolTip(u"Click to clear the filter"_s);
    auto *filter = new FilterEdit(this);
    m_filter = filter;
    m_filter->setFixedWidth(150);
    m_filter->setPlaceholderText(u"name, name, ..."_s);
    m_filter->setToolTip(u"Show only the files whose name contains one of these comma separated texts"_s);
    m_filter->setStatusTip(m_filter->toolTip());
    m_filter->setStyleSheet(u"QLineEdit { color: %1; background: %2; border: 1px solid %3; padding: 1px 3px; }"_s.arg(
        theme::kBrightText.name(), theme::kPanel.name(), theme::kFrame.name()));
    m_filterBlink = new QLabel(this);
    m_filterBlink->setFixedSize(9, 9);
    m_filterBlink->setStyleSheet(u"background: %1; border-radius: 4px;"_s.arg(theme::kListMarked.name()));
    m_filterBlink->hide();
    m_filterActive = new ClickLabel(u"Filter active"_s, this);
    m_filterActive->setFont(theme::labelFont(11, true));
    m_filterActive->setStyleSheet(grey());
    m_filterActive->setToolTip(u"Click to clear the filter"_s);
    m_filterActive->hide();
    // Both are hidden and shown while a filter is typed, so they hold their room; otherwise the
    // filter box would shift at the first tick.
    keepPlaceWhenHidden(m_filterBlink);
    keepPlaceWhenHidden(m_filterActive);
    top->addWidget(m_filterIcon);
    top->addWidget(m_filter);
    top->addWidget(m_filterBlink);
    top->addWidget(m_filterActive);
    top->addSpacing(10);

    auto *shuffle = new ShuffleButton(this);
    shuffle->setToolTip(u"Randomize file order in the file list"_s);
    shuffle->setStatusTip(shuffle->toolTip());
    m_shuffle = shuffle;
    top->addWidget(m_shuffle);
    top->addSpacing(10);

    const QString playlistHint = u"When checked files in the list will be played one after another like regular play lists are played"_s;
    m_playlistButton = new GlyphButton(GlyphButton::Glyph::Toggle, this);
    m_playlistButton->setCheckable(true);
    m_playlistButton->setFixedSize(20, 20);
    m_playlistButton->setHint(playlistHint);
    m_playlistLabel = new ClickLabel(u"treat as playlist"_s, this);
    m_playlistLabel->setFont(theme::labelFont(11, true));
    m_playlistLabel->setStyleSheet(ui::textColourStyle(theme::kLightText));
    m_playlistLabel->setToolTip(playlistHint);
    m_playlistLabel->setStatusTip(playlistHint);
    top->addWidget(m_playlistButton);
    top->addWidget(m_playlistLabel);
    column->addLayout(top);

    // Below: the recent folders (when shown) beside the file list.
    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    // The tree and the recent folders panel have the same fixed width and start hidden. A hidden
    // one takes no room in the row, and the file list, the only item with a stretch factor, gets
    // the space.
    m_tree = new FolderTree(this);
    m_tree->setFixedWidth(260);
    m_tree->hide();
    body->addWidget(m_tree);
    m_foldersPanel = new QWidget(this);
    m_foldersPanel->setFixedWidth(260);
    auto *foldersColumn = new QVBoxLayout(m_foldersPanel);
    foldersColumn->setContentsMargins(0, 0, 0, 0);
    m_folders = new ListGrid(false, m_foldersPanel);
    m_folders->setObjectName(u"recentFolders"_s);
    m_folders->setToolTip(u"Recent folders list. Right click for more options"_s);
    m_folders->setStatusTip(m_folders->toolTip());
    m_folderModel = new FolderModel(this);
    m_folders->setModel(m_folderModel);
    m_folders->horizontalHeader()->setStretchLastSection(true);
    // A folder row is highlighted when its text equals the shown folder exactly, trailing
    // separator included. shownFolder() keeps its value while the recent files are shown, so the
    // recentShown() test is what takes the highlight away then.
    m_folders->setItemDelegate(new ListRowDelegate(
        [this](int row) {
            return !m_sources.recentShown() && !m_sources.shownFolder().isEmpty()
                && m_folderModel->index(row).data().toString() == m_sources.shownFolder();
        },
        m_folders->hoverRowPointer(), true, m_folders));
    foldersColumn->addWidget(m_folders);
    m_foldersPanel->hide();
    body->addWidget(m_foldersPanel);

    m_grid = new ListGrid(true, this);
    m_grid->setObjectName(u"fileList"_s);
    const QString gridHint = u"File list. Showing either the recent files list or content of currently selected folder. "
                             "Right click for a popup menu with additional functions"_s;
    m_grid->setToolTip(gridHint);
    m_grid->setStatusTip(gridHint);
    m_table = new FileListTable(m_list, this);
    m_grid->setModel(m_table);
    // The range test covers a paint that comes between a change of m_list and the reset of the
    // table, when the view may still ask for a row that the list no longer has.
    m_grid->setItemDelegate(new ListRowDelegate([this](int row) { return row < m_list.rowCount() && m_list.isMarked(row); },
                                                m_grid->hoverRowPointer(), false, m_grid));
    body->addWidget(m_grid, 1);
    column->addLayout(body, 1);

    m_status = new QLabel(this);
    m_status->setFont(theme::labelFont(11, false));
    m_status->setStyleSheet(ui::textColourStyle(theme::kAccent));
    m_status->hide();
    column->addWidget(m_status);

    // ListChoice reaches the view only through these three functions, given by position: read the
    // current row, set it, repaint.
    m_choice->setView({[this] { return currentRow(); }, [this](int r) { setCurrentRow(r); },
                       [this] { m_grid->viewport()->update(); }});
    connect(m_choice, &ListChoice::openRequested, this, &FileBrowser::openRequested);
    // An empty text hides the label, which gives its line back to the file list.
    connect(m_choice, &ListChoice::statusChanged, this, [this](const QString &text) {
        m_status->setText(text);
        m_status->setVisible(!text.isEmpty());
    });
    m_blinkTimer.setInterval(kBlinkMs);
    connect(&m_blinkTimer, &QTimer::timeout, this, &FileBrowser::blinkTick);

    connect(m_recentFilesButton, &QPushButton::clicked, this, &FileBrowser::showRecentFiles);
    connect(m_recentDirsButton, &QPushButton::clicked, this, &FileBrowser::toggleRecentFolders);
    connect(m_filter, &QLineEdit::textChanged, this, &FileBrowser::filterChanged);
    connect(filter, &FilterEdit::unusedCtrlKey, this, [this] { m_grid->setFocus(Qt::ShortcutFocusReason); });
    connect(m_filterIcon, &ClickLabel::clicked, this, &FileBrowser::resetFilter);
    connect(m_filterActive, &ClickLabel::clicked, this, &FileBrowser::resetFilter);
    connect(m_shuffle, &QAbstractButton::clicked, this, &FileBrowser::shuffle);
    // clicked() comes from the user's click and not from setChecked(). A click on the label
    // therefore has to flip the switch and emit the signal itself, while setPlaylistMode() stays
    // silent.
    connect(m_playlistButton, &QAbstractButton::clicked, this, [this](bool on) { Q_EMIT playlistModeChosen(on); });
    connect(m_playlistLabel, &ClickLabel::clicked, this, [this] {
        m_playlistButton->setChecked(!m_playlistButton->isChecked());
        Q_EMIT playlistModeChosen(m_playlistButton->isChecked());
    });
    connect(m_grid, &ListGrid::rowPressed, this, &FileBrowser::pressRow);
    connect(m_grid, &ListGrid::rowReleased, this, &FileBrowser::rowReleased);
    connect(m_grid, &ListGrid::arrowStep, this, &FileBrowser::step);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionPressed, this, &FileBrowser::headerPressed);
    connect(m_folders, &ListGrid::rowPressed, this,
            [this](int row, Qt::MouseButton button, Qt::KeyboardModifiers) { folderPressed(row, button); });
    connect(m_folders, &ListGrid::rowReleased, this, &FileBrowser::folderReleased);
    connect(m_scanner, &LengthScanner::lengthMeasured, this,
            [this](quint64 fillId, int index, const MeasuredLength &length) {
                lengthMeasured(fillId, index, length.seconds());
            });
    // The flag that comes with the end of a scan is not used: the list leaves its scanning state
    // either way.
    connect(m_scanner, &LengthScanner::finished, this, [this](quint64 fillId, bool) { scanFinished(fillId); });
    wireNavigation();
    // Gives the still empty list its column widths, which then follow from the header texts alone.
    fitColumns();
}

// The scanner is a child object, deleted by the base class only after m_list has been destroyed.
// It is stopped here, while m_list is still there.
FileBrowser::~FileBrowser() { stopScan(); }

void FileBrowser::stopScan()
{
    m_scanner->stop();
    m_list.setScanning(false);
}

QAbstractButton *FileBrowser::recentFilesButton() const { return m_recentFilesButton; }
QAbstractButton *FileBrowser::browserButton() const { return m_browserButton; }
QAbstractButton *FileBrowser::recentDirsButton() const { return m_recentDirsButton; }

// ---------------------------------------------------------------- sources

void FileBrowser::fill(const ListSources::Fill &fill)
{
    // Done before the rows are replaced, so an open still waiting from the old list is not carried
    // out on the new one.
    m_choice->cancelPending();
    const QStringList &paths = fill.paths;
    const std::uint64_t id = m_list.fill(paths);
    // The sizes are kept by record number, and fitColumns() only resizes the vector. Without this,
    // a new list of 50 files after an old one of 50 would keep the old sizes.
    m_textSizes.clear();
    // The header, the caption and its tip are read from m_sources, so the source must have been
    // switched there before fill() is called.
    m_table->setNameHeader(m_sources.recentShown() ? u"Recent files (by last played)"_s : u"File name"_s);
    m_showing->setText(u"Showing files in: "_s);
    m_source->setFullText(m_sources.caption());
    m_source->setToolTip(m_sources.captionTip());
    refresh();
    // The list is usable now; its lengths follow from the scanner. A source
    // with no files names no cache.
    m_list.setScanning(true);
    // The id goes along with the scan and comes back with each length and with the end, where it
    // is compared with the id of the list then shown.
    m_scanner->start(id, paths, paths.isEmpty() ? QString() : LengthScanner::scanKeyFor(fill.source));
    // Emitted last, when the rows, the captions and the scan are all in place for whoever listens.
    Q_EMIT filled(id, paths, fill.source);
}

// Fills from the recent files as they stand, without going through ListSources::showRecentFiles().
// It leaves m_sources alone, so the header and the caption fit only when the recent files are
// already the shown source.
void FileBrowser::fillRecent()
{
    ListSources::Fill recent;
    recent.paths = m_recent.files();
    recent.source = ListSources::kRecentSource;
    fill(recent);
}

void FileBrowser::showRecentFiles()
{
    m_recentFilesMark->show();
    fill(m_sources.showRecentFiles());
    // The folder rows ask m_sources for their highlight only while they are painted, so a change
    // of source needs this repaint.
    m_folders->viewport()->update();
}

// For changes that may alter which rows there are. The reset makes the view forget its current
// row, so the current file's row is selected after it. Scrolling to the top comes last, because
// setCurrentRow() scrolls to the row it sets.
void FileBrowser::refresh()
{
    m_table->reset();
    m_count->setText(m_list.countText());
    fitColumns();
    m_choice->selectCurrentFileRow();
    m_grid->scrollToTop();
}

// Finds each column's longest text by its number of characters and measures only that one in
// pixels, which keeps long lists quick. The character counts are cached, so a later sort or filter
// does not build every text again.
void FileBrowser::fitColumns()
{
    // Columns 1 to 4 as wide as their longest text (the header's included) and
    // 30 pixels; the name takes the rest.
    QHeaderView *header = m_grid->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics normal(m_grid->font());
    QFont bold = m_grid->font();
    bold.setBold(true);
    const QFontMetrics headerMetrics(bold);
    const auto text = [this](int r, int c) { return m_table->data(m_table->index(r, c), Qt::DisplayRole).toString(); };
    // One entry for each record, filtered out or not, with -1 meaning not counted yet. Entries
    // already there keep their values; only added ones start at -1.
    m_textSizes.resize(std::size_t(m_list.recordCount()), {-1, -1, -1, -1, -1});
    for (int c = 1; c < kFileColumnCount; ++c) {
        int longestRow = -1;
        int longestSize = 0;
        for (int r = 0; r < m_list.rowCount(); ++r) {
            // Record numbers start at 1 and do not depend on the row: when record 3 stands in row
            // 0 after a sort, its sizes are still in m_textSizes[2].
            int &size = m_textSizes[std::size_t(m_list.row(r).index - 1)][std::size_t(c)];
            if (size < 0) {
                // The length of a date's text is worked out from the time itself, without building
                // the text; the other columns build the text the cell shows.
                size = c == int(FileColumn::Date) ? int(dateTextSize(m_list.row(r).facts.created))
                                                  : int(text(r, c).size());
            }
            // Of equally long texts the first row wins. A column of empty texts leaves longestRow
            // at -1.
            if (size > longestSize) {
                longestSize = size;
                longestRow = r;
            }
        }
        // With no row found the text is empty, and the header alone decides the width.
        const QString longest = longestRow < 0 ? QString() : text(longestRow, c);
        const QString head = m_table->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        // The header's text leaves room for the sort arrow beside it.
        constexpr int kArrowRoom = 14;
        // For example, a longest text of 50 pixels under a header of 40 gives max(50, 40 + 14) +
        // 30 = 84.
        m_grid->setColumnWidth(c, std::max(normal.horizontalAdvance(longest), headerMetrics.horizontalAdvance(head) + kArrowRoom) + 30);
    }
}

// ---------------------------------------------------------------- rows

int FileBrowser::currentRow() const
{
    // Gives -1 when no row is current, as after a table reset; step() relies on this.
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void FileBrowser::setCurrentRow(int r)
{
    const QModelIndex cell = m_table->index(r, 0);
    // NoUpdate moves only the current cell and leaves the view's selection as it is.
    m_grid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    m_grid->scrollTo(cell);
    m_grid->viewport()->update();
}

void FileBrowser::setCurrentFile(const QString &path)
{
    m_pathStrip->setPath(path);
    m_choice->setCurrentFile(path);
}

// The waiting open and the status text are kept by ListChoice; the short methods from here on pass
// calls to it, so there is no second copy to keep in step.
void FileBrowser::openDropped() { m_choice->openDropped(); }

// The text returns through statusChanged, which sets the label and shows or hides it.
void FileBrowser::showStatus(const QString &text) { m_choice->setStatus(text); }

bool FileBrowser::openPending() const { return m_choice->openPending(); }

const QString &FileBrowser::pendingOpen() const { return m_choice->pendingOpen(); }

void FileBrowser::advance() { m_choice->advance(); }

void FileBrowser::openFailed(const QString &message) { m_choice->openFailed(message); }

void FileBrowser::showLyric(const QString &line)
{
    // A line without breaks outgrows the window: the syllable being sung stays
    // in view, and what came before it gives way at the left.
    const QMargins margins = layout()->contentsMargins();
    // Worked out from this widget's width, since the label may be hidden and then has no
    // up-to-date width of its own. At a width of 800 with margins of 6 on each side and a label
    // margin of 0, the room is 788. A very narrow widget gives 0, never a negative width.
    const int room = std::max(0, width() - margins.left() - margins.right() - 2 * m_status->margin());
    showStatus(m_status->fontMetrics().elidedText(line, Qt::ElideLeft, room));
}

void FileBrowser::pressRow(int r, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (r < 0 || r >= m_list.rowCount())
        return;
    // Other modifiers, such as the keypad's, are masked out so they cannot spoil the comparisons
    // below. Alt is kept so that Ctrl+Alt is no plain Ctrl click: it matches neither case, nor
    // does Ctrl+Shift, and both go on to chooseByUser().
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (button == Qt::LeftButton && mods == Qt::ControlModifier) {
        m_list.ctrlClick(r);
        m_grid->viewport()->update();
        return;
    }
    if (button == Qt::LeftButton && mods == Qt::ShiftModifier) {
        m_list.shiftClick(r);
        m_grid->viewport()->update();
        return;
    }
    if (button != Qt::LeftButton)
        return; // the right button opens the menu when let go
    // A left press chooses the row at once, without waiting for the release. Alt is dropped here,
    // so ListChoice sees at most Ctrl and Shift.
    m_choice->chooseByUser(r, modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
}

void FileBrowser::step(int delta, Qt::KeyboardModifiers modifiers)
{
    if (m_list.rowCount() == 0)
        return;
    const int from = currentRow();
    // With no current row, a step down counts from just above the list: delta 1 gives row 0 and
    // delta 10 gives row 9, while a step up gives row 0. With a current row the step is added as
    // it is: from row 7 of 12, delta 10 gives 17, and nothing moves.
    const int r = from < 0 ? std::max(0, delta > 0 ? delta - 1 : 0) : from + delta;
    if (r < 0 || r >= m_list.rowCount())
        return; // past the first or the last row: nothing (a playlist ends here)
    m_choice->chooseByUser(r, modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
}

void FileBrowser::runDelayedOpen() { m_choice->runDelayedOpen(); }

// ---------------------------------------------------------------- marks

void FileBrowser::markAll()
{
    // Marks are read by the row delegate while it paints, so a repaint is enough; the rows stay
    // the same and the table needs no reset. The same holds for the two methods below.
    m_list.markAll();
    m_grid->viewport()->update();
}

void FileBrowser::clearMarks()
{
    m_list.clearMarks();
    m_grid->viewport()->update();
}

void FileBrowser::invertMarks()
{
    m_list.invertMarks();
    m_grid->viewport()->update();
}

// ---------------------------------------------------------------- filter, sort, shuffle

void FileBrowser::setFilterText(const QString &text) { m_filter->setText(text); }

// Runs at each change of the text, typed or set by setFilterText(). The rows are filtered at once;
// only the indicator waits for the timer.
void FileBrowser::filterChanged()
{
    m_list.setFilter(m_filter->text());
    refresh();
    if (!m_filter->text().isEmpty()) {
        // A running timer is left alone. Starting it again would put off its tick, and someone
        // typing faster than one key per 400 ms would not see the indicator until they paused.
        if (!m_blinkTimer.isActive())
            m_blinkTimer.start();
        return;
    }
    // With the filter empty the indicator goes back to its starting state, grey and hidden, so the
    // next filter starts its blinking from the same point.
    m_blinkTimer.stop();
    m_filterIcon->show();
    m_filterBlink->hide();
    m_filterActive->hide();
    m_filterActive->setStyleSheet(grey());
}

// The first tick, 400 ms after the filter starts, shows the dot and the words in white; the second
// hides the dot and turns the words grey, and so on. The words stay visible until the filter is
// cleared.
void FileBrowser::blinkTick()
{
    m_filterBlink->setVisible(!m_filterBlink->isVisible());
    m_filterActive->show();
    m_filterActive->setStyleSheet(m_filterActive->styleSheet() == white() ? grey() : white());
}

void FileBrowser::resetFilter()
{
    // Clearing emits textChanged, which runs filterChanged(). When the box is already empty there
    // is no signal, and only the focus moves.
    m_filter->clear();
    Q_EMIT focusWaveformRequested();
}

void FileBrowser::headerPressed(int column)
{
    if (!m_list.headerClicked(column))
        return; // lengths are still arriving by source order
    // The rows now stand in another order, so the table is reset and the current file's row is
    // looked up again.
    refresh();
}

void FileBrowser::shuffle()
{
    m_list.shuffle(m_random);
    // Done without refresh(): a new order changes neither the count nor the widths, and the view
    // is not sent to the top after the current file's row is selected.
    m_table->reset();
    m_choice->selectCurrentFileRow();
}

// ---------------------------------------------------------------- lengths

void FileBrowser::lengthMeasured(std::uint64_t fillId, int index, double seconds)
{
    // The cached text size is dropped even when the record has no row to repaint, since it may
    // come back when the filter changes. The id test keeps a late length of an old list from
    // touching the new list's sizes, and the range test covers a cache that does not reach this
    // record. The column keeps its width until fitColumns() runs next.
    const int row = m_list.setLength(fillId, index, seconds);
    if (fillId == m_list.fillId() && index >= 1 && std::size_t(index) <= m_textSizes.size())
        m_textSizes[std::size_t(index - 1)][std::size_t(FileColumn::Length)] = -1;
    if (row >= 0)
        m_table->lengthChanged(row);
}

void FileBrowser::scanFinished(std::uint64_t fillId)
{
    if (fillId != m_list.fillId())
        return; // a replaced fill's end: the new one is still measured
    // The scanning state ends before the rows are rebuilt, so the rebuild already sees a finished
    // list. refresh() then counts the Length texts dropped during the scan again and fits the
    // column to them.
    m_list.setScanning(false);
    m_list.rebuild();
    refresh();
}

// ---------------------------------------------------------------- playlist mode

bool FileBrowser::playlistMode() const { return m_playlistButton->isChecked(); }

// Sets the switch without emitting playlistModeChosen(), so a caller that sets the mode does not
// get its own change back as the user's choice.
void FileBrowser::setPlaylistMode(bool on) { m_playlistButton->setChecked(on); }

} // namespace loopdeck
