#pragma once

#include <QStringList>
#include <QWidget>

class QFileSystemModel;
class QListWidget;
class QTreeView;

namespace loopdeck {

// "Browse for folder": the home folder and the mounted volumes at the top, below
// them the tree of folders from the file system root. Folders only, names read
// only, used with the mouse only (keys pressed in it are dropped). The tree is
// Qt's file system model, which reads folders on its own thread as they are
// opened, so a slow or hung network folder never holds up the window.
//
// UI thread only.
class FolderTree : public QWidget
{
    Q_OBJECT

public:
    explicit FolderTree(QWidget *parent = nullptr);

    // The program's own choice: the tree opens down to folder and selects it
    // without announcing it.
    void selectFolder(const QString &folder);
    // The selected folder, without a trailing separator; empty when none.
    QString selectedFolder() const;
    // The places above the tree: the home folder, then the volumes.
    QStringList places() const;

    QTreeView *view() const { return m_view; }
    QListWidget *placesView() const { return m_places; }
    QFileSystemModel *model() const { return m_model; }

Q_SIGNALS:
    // The user chose a folder (a click in the tree or on a place).
    void folderChosen(const QString &folder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFileSystemModel *m_model;
    QListWidget *m_places;
    QTreeView *m_view;
    bool m_selecting = false;
    // The folder the program selected: the model reads the folders above it
    // on its own thread, and each one read moves it down, so the view scrolls
    // to it again as they arrive (until the user chooses another).
    QString m_scrollTarget;
};

// The mount points a user would call volumes, from the system's mount table
// (its text given): disks, removable media and network shares, not "/" and not
// the system's own mounts. Read from the table only: a hung share is never
// touched.
QStringList volumeMountPoints(const QByteArray &mountTable);

} // namespace loopdeck
