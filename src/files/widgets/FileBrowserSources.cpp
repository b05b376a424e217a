// The browser section's ways to a source: the folder tree, the path strip and
// its subfolder menu, folders and playlists shown, playlists written, and a
// file's properties.
#include "files/widgets/FileBrowser.h"

#include "common/FileKey.h"
#include "common/OffThread.h"
#include "common/PathCodec.h"
#include "files/FolderListing.h"
#include "files/ListChoice.h"
#include "files/widgets/FileListViews.h"
#include "files/widgets/FolderTree.h"
#include "files/widgets/PathStrip.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLocale>
#include <QMenu>
#include <QPushButton>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

const QString kNoPlayableEntries = u"Selected play list does not contain any file which can be loaded."_s;

// The save dialog's filters, in the order of PlaylistFormat.
const QStringList kPlaylistFilters{u"Play list (.m3u) (*.m3u)"_s, u"Play list (.m3u8) (*.m3u8)"_s,
                                   u"Play list (.pls) (*.pls)"_s};

} // namespace

// Ties the tree, the path strip and the save dialog to the methods below. Call it once: a second
// call would connect each lambda again, and one click would then show the folder twice. The
// lambdas have this object as their context, so the connections end with it.
void FileBrowser::wireNavigation()
{
    connect(m_browserButton, &QPushButton::clicked, this, &FileBrowser::toggleFolderTree);
    connect(m_tree, &FolderTree::folderChosen, this, [this](const QString &folder) {
        if (folderTreeShown())
            showFolder(folder);
    });
    connect(m_pathStrip, &PathStrip::folderClicked, this, [this](const QString &folder) {
        // A folder that has gone does nothing.
        if (isFolderAt(folder))
            showFolder(folder);
    });
    connect(m_pathStrip, &PathStrip::fileClicked, this, &FileBrowser::selectRowOfFile);
    connect(m_pathStrip, &PathStrip::subfoldersAsked, this, [this](const QString &folder, const QPoint &at) {
        // A null menu means there was nothing to list, and the notice has already been given.
        // popup() returns at once, so the menu outlives this handler and deletes itself when it
        // closes.
        if (QMenu *menu = subfolderMenu(folder))
            menu->popup(at);
    });
    // Asks for the name and the format together: format goes in as the filter preselected and
    // comes back as the filter the user left selected. A cancelled dialog gives an empty name,
    // which exportPlaylist() takes as nothing to do.
    m_saveAsker = [this](PlaylistFormat &format) {
        QString selected = kPlaylistFilters[int(format)];
        // The dialog opens beside the playlist on show, or else in the folder on show.
        const QString start = playlistShown() ? QFileInfo(shownPlaylist()).absolutePath() : shownFolder();
        // Qt's own dialog: the platform's may add an extension to a name that has one.
        const QString name = QFileDialog::getSaveFileName(this, u"Export current view as a playlist"_s, start,
                                                          kPlaylistFilters.join(u";;"_s), &selected,
                                                          QFileDialog::DontUseNativeDialog);
        // indexOf() gives -1 for a filter text that is not in the list; max() turns that into 0,
        // the first filter, so the cast never sees a negative number.
        format = PlaylistFormat(std::max<qsizetype>(0, kPlaylistFilters.indexOf(selected)));
        return name;
    };
}

// ---------------------------------------------------------------- folders

void FileBrowser::showFolder(const QString &folder)
{
    const auto listed = m_sources.showFolder(folder);
    if (!listed)
        return; // replaced while it was read
    m_recentFilesMark->hide();
    // A folder that could not be read comes through here too: the list is filled with what the
    // read returned, and the error is then put in the status.
    fill(*listed);
    if (!listed->error.isEmpty())
        showStatus(u"Can't read the folder "_s + QDir::toNativeSeparators(displayPath(listed->source)) + u": "_s
                   + listed->error);
    m_folders->viewport()->update();
    // The tree follows whichever way the folder was reached. selectFolder() does not emit
    // folderChosen, so this can't lead back into showFolder().
    if (folderTreeShown())
        m_tree->selectFolder(listed->source);
}

// Asks isHidden(), not isVisible(): the tree counts as shown once it has not been hidden itself,
// even while a window around it is not on screen.
bool FileBrowser::folderTreeShown() const { return !m_tree->isHidden(); }

// Showing the tree puts the recent folders panel and its mark away. Hiding the tree does not bring
// them back.
void FileBrowser::toggleFolderTree()
{
    if (folderTreeShown()) {
        m_tree->hide();
        m_browserMark->hide();
        return;
    }
    m_foldersPanel->hide();
    m_recentDirsMark->hide();
    m_browserMark->show();
    m_tree->show();
    // When the folder on show has gone, or none is shown, the tree opens with the selection it had
    // before.
    if (isFolderAt(shownFolder()))
        m_tree->selectFolder(shownFolder());
}

// Returns a menu that is not yet on screen, or null after telling the user there is nothing in it.
// The menu is a child of the browser and deletes itself on closing, so a caller must not keep the
// pointer beyond that.
QMenu *FileBrowser::subfolderMenu(const QString &folder)
{
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    const auto listed = runOffThread<QStringList>(
        [folder] { return std::make_unique<QStringList>(subfoldersOf(folder)); }, *abandon);
    // A read that gave no result and a folder without subfolders end the same way, with the same
    // notice.
    if (!listed || listed->isEmpty()) {
        if (m_notifier)
            m_notifier(u"No subfolders here!"_s);
        return nullptr;
    }
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"subfolderMenu"_s);
    for (const QString &sub : *listed) {
        // sub is captured by value because the menu is used after this loop and its list are gone;
        // a reference would dangle by the time an item is clicked.
        QAction *item = menu->addAction(style()->standardIcon(QStyle::SP_DirIcon), fileNameOf(sub),
                                        this, [this, sub] { showFolder(sub); });
        item->setToolTip(sub);
        item->setStatusTip(sub);
    }
    return menu;
}

// The old marks go first, so a path that is not in the list leaves no row marked and the current
// row as it was. The marks live in m_list, not in the view, hence the repaint at the end.
void FileBrowser::selectRowOfFile(const QString &path)
{
    m_list.clearMarks();
    const int r = m_list.rowOf(path);
    if (r >= 0) {
        m_list.markCurrentRow(r);
        setCurrentRow(r);
    }
    m_grid->viewport()->update();
}

// ---------------------------------------------------------------- playlists

bool FileBrowser::loadPlaylist(const QString &path)
{
    // The list on screen is only refilled after a Loaded result. Both other results return false
    // before fill(); Missing does so without a notice, so telling the user is left to the caller.
    ListSources::Fill read;
    switch (m_sources.loadPlaylist(path, read)) {
    case ListSources::PlaylistRead::Missing:
        return false;
    case ListSources::PlaylistRead::NothingPlayable:
        if (m_notifier)
            m_notifier(kNoPlayableEntries);
        return false;
    case ListSources::PlaylistRead::Loaded:
        break;
    }
    m_recentFilesMark->hide();
    fill(read);
    m_folders->viewport()->update();
    // Entries that name no file the player opens are left out, and said so;
    // the note stays when the list's first file opens.
    if (read.missing > 0) {
        // With 1 missing of 5 listed this reads "1 of 5 entries was not found."; with 3 missing,
        // "3 of 5 entries were not found."
        showStatus(u"%1 of %2 %3 not found."_s.arg(read.missing).arg(read.listed)
                       .arg(read.missing == 1 ? u"entries was"_s : u"entries were"_s));
        m_choice->keepStatusOverNextOpen();
    }
    return true;
}

// Without an asker the name stays empty and nothing is written. The path returned by
// exportPlaylistTo() can be dropped here, as that method reports a failure itself.
void FileBrowser::exportPlaylist()
{
    PlaylistFormat format = PlaylistFormat::M3u;
    const QString name = m_saveAsker ? m_saveAsker(format) : QString();
    if (!name.isEmpty())
        exportPlaylistTo(name, format);
}

// Writes the rows in their present order and returns the path written, or an empty string after a
// failure has been reported. The path can differ from chosenName, since playlistSaveName() has the
// last word on it.
QString FileBrowser::exportPlaylistTo(const QString &chosenName, PlaylistFormat format)
{
    QStringList paths;
    QList<double> seconds; // 0 where not measured yet
    // One pass fills both lists, so paths[r] and seconds[r] belong to the same row; a row skipped
    // in one must be skipped in the other.
    for (int r = 0; r < m_list.rowCount(); ++r) {
        paths.append(m_list.row(r).facts.fullName);
        seconds.append(m_list.row(r).seconds);
    }
    const QString target = playlistSaveName(chosenName, format);
    QString error;
    if (!writePlaylist(target, paths, format, &error, seconds)) {
        if (m_notifier)
            m_notifier(saveFailedMessage(u"The playlist"_s, target, error));
        return {};
    }
    return target;
}

// ---------------------------------------------------------------- properties

void FileBrowser::showProperties(const QString &path)
{
    // The dialog is a snapshot: the facts are read once here and do not follow later changes. The
    // path need not be in the list; then row is negative and the length stays blank.
    const FileFacts facts = readFileFacts(path);
    const int row = m_list.rowOf(path);
    struct stat st{};
    // Asked of the system directly for the modification time, with the path turned back into the
    // file system's bytes. When it fails, the Modified line is left blank.
    const bool exists = ::stat(encodePath(path).constData(), &st) == 0;
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(u"fileProperties"_s);
    dialog->setWindowTitle(u"Properties: "_s + displayPath(facts.fileName));
    auto *form = new QFormLayout(dialog);
    // The plain name becomes the object name, by which a value label can be found, and the colon
    // is added to the visible caption only. Renaming a caption therefore renames its object too.
    const auto add = [dialog, form](const QString &name, const QString &value) {
        auto *text = new QLabel(value, dialog);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setObjectName(name);
        form->addRow(name + u':', text);
    };
    add(u"Path"_s, QDir::toNativeSeparators(displayPath(path)));
    add(u"Size"_s, facts.size < 0 ? u"The file is not found"_s
                                  : formatFileSize(facts.size) + u" ("_s + QLocale().toString(facts.size) + u" bytes)"_s);
    add(u"Type"_s, facts.type);
    add(u"Length"_s, row >= 0 ? lengthText(m_list.row(row).seconds) : QString());
    add(u"Created"_s, dateText(facts.created));
    add(u"Modified"_s, exists ? dateText(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toLocalTime()) : QString());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so it arrives as rejected. Closing also deletes the
    // dialog, through WA_DeleteOnClose.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    form->addRow(buttons);
    // show() does not wait, so the method returns with the dialog open and several files'
    // properties can be up side by side.
    dialog->show();
}

} // namespace loopdeck
