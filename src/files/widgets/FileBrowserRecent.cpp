// The browser section's recent lists: the recent files shown and trimmed, and
// the recent folders panel beside the file list.
#include "files/widgets/FileBrowser.h"

#include "files/RecentLists.h"
#include "files/widgets/FileListViews.h"
#include "files/widgets/FolderTree.h"

#include <QDir>
#include <QMenu>
#include <QStringListModel>

using namespace Qt::StringLiterals;

namespace loopdeck {

// ---------------------------------------------------------------- recent files

void FileBrowser::removeSelectedRecentFiles()
{
    // Marks belong to whichever source is shown, so with a folder or playlist on view they do not
    // stand for recent entries and nothing is removed.
    if (!m_sources.recentShown()) {
        if (m_notifier)
            m_notifier(u"Only the files from the Recent files list can be removed"_s);
        return;
    }
    const QStringList marked = m_list.markedPaths();
    // With no marks the list is left as it is, without a pointless refill.
    if (marked.isEmpty())
        return;
    m_recent.removeFiles(marked);
    fillRecent();
}

void FileBrowser::removeRecentFile(const QString &path)
{
    m_recent.removeOneFile(path);
    // The stored list has changed either way, but refilling while a folder or playlist is shown
    // would replace that view with the recent files.
    if (m_sources.recentShown())
        fillRecent();
}

void FileBrowser::clearRecentFiles()
{
    m_recent.clearFiles();
    if (m_sources.recentShown())
        fillRecent();
}

// ---------------------------------------------------------------- recent folders

bool FileBrowser::recentFoldersShown() const { return !m_foldersPanel->isHidden(); }

// Flips the recent folders panel. It shares its place with the folder tree, so showing one hides
// the other, and each mark label must change together with its panel.
void FileBrowser::toggleRecentFolders()
{
    // This reads the panel's own hidden flag, not whether it is on screen, so the toggle also
    // works while the window itself is not showing.
    if (recentFoldersShown()) {
        m_foldersPanel->hide();
        m_recentDirsMark->hide();
        return;
    }
    // The recent folders take the left panel from the folder tree.
    m_tree->hide();
    m_browserMark->hide();
    m_recentDirsMark->show();
    m_foldersPanel->show();
    // Filling on every showing picks up folders that were added while the panel was hidden.
    fillRecentFolders();
}

// Replaces the model's whole list and goes back to the top, so row numbers taken before this call
// may name other folders afterwards.
void FileBrowser::fillRecentFolders()
{
    m_recent.saveFolders();
    m_folderModel->setStringList(m_recent.folders());
    m_folders->scrollToTop();
}

void FileBrowser::removeRecentFolder(const QString &folder)
{
    m_recent.removeFolder(folder);
    fillRecentFolders();
}

void FileBrowser::clearRecentFolders()
{
    m_recent.clearFolders();
    fillRecentFolders();
}

void FileBrowser::folderPressed(int row, Qt::MouseButton button)
{
    // The row is checked against the model, so a press on the empty space under the last folder
    // does nothing.
    if (button != Qt::LeftButton || row < 0 || row >= m_folderModel->rowCount())
        return;
    // Read again even when it is the folder shown: files may have come or gone.
    showFolder(m_folderModel->index(row).data().toString());
}

void FileBrowser::folderReleased(int row, Qt::MouseButton button, const QPoint &globalPos)
{
    if (button != Qt::RightButton || row < 0 || row >= m_folderModel->rowCount())
        return;
    const QString folder = m_folderModel->index(row).data().toString();
    QString caption = folder;
    // Only the caption loses its trailing separator; folder keeps the exact text that
    // removeRecentFolder is given. The length test spares roots: "/music/" becomes "/music", while
    // "C:/" has just 3 characters and stays whole.
    if (caption.size() > 3 && (caption.endsWith(u'/') || caption.endsWith(QDir::separator())))
        caption.chop(1);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"recentFoldersMenu"_s);
    menu->addAction(u"Remove: "_s + caption)->setEnabled(false);
    // Removes the folder that was right-clicked, whatever row is current. The text is captured
    // instead of the row number, which a refill could shift while the menu is open.
    menu->addAction(u"Remove selected"_s, this, [this, folder] { removeRecentFolder(folder); });
    menu->addAction(u"Remove all"_s, this, &FileBrowser::clearRecentFolders);
    menu->popup(globalPos);
}

} // namespace loopdeck
