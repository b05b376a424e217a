// The file list's context menu: the row's file with the desktop's
// applications, its properties, the recent list and the playlist export.
#include "files/widgets/FileBrowser.h"

#include "common/FileKey.h"
#include "common/PathCodec.h"
#include "desktop/DesktopLaunch.h"
#include "files/widgets/FileListViews.h"

#include <QMenu>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace loopdeck {

// Builds the popup menu of one row in the file list and carries out what is picked from it. A
// right button release goes through contextMenuFor, which copies the row's path and hands it to
// openWithMenu and the per-file actions, so those keep their file even if the rows are sorted or
// refilled meanwhile. The recent list entries and the export call the browser's own methods
// instead and work on its state at the time of the click. Launches go through the m_desktop hooks,
// and a hook that returns false is told in the status line.
void FileBrowser::rowReleased(int row, Qt::MouseButton button, const QPoint &globalPos)
{
    if (button != Qt::RightButton)
        return;
    if (QMenu *menu = contextMenuFor(row))
        menu->popup(globalPos);
}

QMenu *FileBrowser::openWithMenu(QMenu *parent, const QString &path)
{
    // The type's default first, then every application the desktop's MIME
    // database names for the type.
    auto *menu = new QMenu(u"Open With\u2026"_s, parent);
    menu->setObjectName(u"openWithMenu"_s);
    menu->addAction(u"Default application"_s, this, [this, path] {
        // An unset hook makes the action do nothing; only a hook that ran and returned false gives
        // a message.
        if (m_desktop.openUrl && !m_desktop.openUrl(fileUrlOf(path)))
            showStatus(u"No application opens "_s + displayPath(fileNameOf(path)));
    });
    const QList<desktoplaunch::Application> apps = desktoplaunch::applicationsFor(path);
    if (!apps.isEmpty())
        menu->addSeparator();
    for (const desktoplaunch::Application &app : apps) {
        // The application is captured by value because the loop's reference ends with apps, long
        // before the user clicks.
        menu->addAction(app.name, this, [this, path, app] {
            // The command is built at the click, and an empty one is told apart from a command
            // that failed to start.
            const QStringList command = desktoplaunch::commandFor(app.exec, path);
            if (command.isEmpty())
                showStatus(u"Open With "_s + app.name + u": its command line cannot be read"_s);
            else if (m_desktop.run && !m_desktop.run(app.name, command))
                showStatus(u"Open With "_s + app.name + u": it could not be started"_s);
        });
    }
    return menu;
}

QMenu *FileBrowser::contextMenuFor(int row)
{
    // The null result tells rowReleased to open nothing, as for a press below the last row.
    if (row < 0 || row >= m_list.rowCount())
        return nullptr;
    const QString path = m_list.row(row).facts.fullName;
    auto *menu = new QMenu(this);
    // popup() returns at once and the menu's parent is the browser, so without this each right
    // click would leave a menu behind until the browser goes. The Open With submenu is a child and
    // is deleted along with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"fileListMenu"_s);
    menu->addAction(u"File: "_s + displayPath(fileNameOf(path)))->setEnabled(false);
    menu->addAction(u"Properties"_s, this, [this, path] { showProperties(path); });
    menu->addMenu(openWithMenu(menu, path));
    menu->addAction(u"Explore"_s, this, [this, path] {
        if (m_desktop.showInFolder && !m_desktop.showInFolder(path))
            showStatus(u"Explore: the file manager could not be started"_s);
    });
    QAction *gap = menu->addSeparator();
    const QList<QAction *> recentItems{
        gap,
        menu->addAction(u"Remove from recent files"_s, this, [this, path] { removeRecentFile(path); }),
        menu->addAction(u"Clear recent files list"_s, this, &FileBrowser::clearRecentFiles),
        menu->addAction(u"Remove selected files from recent list"_s, this, &FileBrowser::removeSelectedRecentFiles),
    };
    // These entries stay visible but greyed while a folder or playlist is shown. The state is
    // taken once, when the menu is built.
    for (QAction *a : recentItems)
        a->setEnabled(recentFilesShown());
    menu->addSeparator();
    QAction *exportItem = menu->addAction(u"Export current view as a playlist"_s, this, &FileBrowser::exportPlaylist);
    exportItem->setStatusTip(u"Create a playlist containing all files in the file list"_s);
    exportItem->setToolTip(exportItem->statusTip());
    return menu;
}

} // namespace loopdeck
