#pragma once

#include "common/Notifier.h"
#include "files/FileList.h"
#include "files/ListSources.h"
#include "files/Playlist.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QMenu;
class QPushButton;
class QStringListModel;
class QUrl;

namespace loopdeck {

namespace ui { class ElidingLabel; }
class FileListTable;
class FolderTree;
class GlyphButton;
class LengthScanner;
class ListChoice;
class ListGrid;
class PathStrip;
class RecentLists;

// A label that reports a press of the left button.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The browser section: the "Now playing:" path strip, the file list with its
// labels, filter, shuffle and "treat as playlist" switch, the recent files, the
// recent folders and the folder tree. It shows one source at a time (the recent
// files, the audio files of a folder, or a playlist: files/ListSources.h) and
// asks for a file to be opened shortly after a row was chosen, passing over
// rows that cannot open in a playlist run (files/ListChoice.h). The open file
// itself is the player's: this section only learns of it (setCurrentFile) once
// an open succeeded.
//
// UI thread only.
class FileBrowser : public QWidget
{
    Q_OBJECT

public:
    // How "Open With…" and "Explore" reach the desktop; tests record instead.
    // What cannot be started, or fails, is told in the status line.
    struct Desktop
    {
        std::function<bool(const QUrl &)> openUrl;          // the default application
        std::function<bool(const QString &file)> showInFolder; // the file manager, the file selected
        // One of the applications "Open With…" offers: its command for the file.
        std::function<bool(const QString &appName, const QStringList &command)> run;
    };

    // Lengths are cached in cacheFolder (one file per source).
    FileBrowser(RecentLists &recent, const QString &cacheFolder, QWidget *parent = nullptr);
    ~FileBrowser() override;

    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    void setDesktop(Desktop desktop) { m_desktop = std::move(desktop); }

    // Sources. Each fill announces itself by filled() so its lengths can be measured.
    void showRecentFiles();
    // Reads the folder again even when it is the one shown, off the window's
    // thread when it is slow (a hung network folder never freezes the window);
    // the folder tree follows when it is shown. A folder that cannot be read
    // shows an empty list and says why under it.
    void showFolder(const QString &folder);
    bool recentFilesShown() const { return m_sources.recentShown(); }
    // The folder last shown; it stays while another source is shown.
    const QString &shownFolder() const { return m_sources.shownFolder(); }

    // Playlists. Loading fills the list with the playlist's files (nothing is
    // opened) and returns true; a playlist without one file the player can
    // open says so and keeps the list; a missing one does nothing.
    bool loadPlaylist(const QString &path);
    bool playlistShown() const { return m_sources.playlistShown(); }
    const QString &shownPlaylist() const { return m_sources.shownPlaylist(); }
    // "Export current view as a playlist": the save dialog, then exportPlaylistTo.
    void exportPlaylist();
    // Writes the rows as shown (sort, filter, shuffle) to the chosen name (the
    // format's extension appended when it has none); a failure is told. Returns
    // the path written, or nothing.
    QString exportPlaylistTo(const QString &chosenName, PlaylistFormat format);

    // The folder tree ("Browser") in the left panel it shares with the recent folders.
    void toggleFolderTree();
    bool folderTreeShown() const;
    FolderTree *folderTree() const { return m_tree; }
    QAbstractButton *browserButton() const;
    QLabel *browserMark() const { return m_browserMark; }

    // The "Now playing:" strip: its folders show their folder, the file name
    // marks its row, " > " opens the subfolder menu.
    PathStrip *pathStrip() const { return m_pathStrip; }
    // The subfolder menu of a folder, or nothing (and the notice "No subfolders
    // here!") when it has none; choosing an item shows that folder.
    QMenu *subfolderMenu(const QString &folder);
    // Clears the marks and marks the row of path when it is listed (no open).
    void selectRowOfFile(const QString &path);

    // The player opened path: its row is marked and made current (no open).
    void setCurrentFile(const QString &path);
    // An open the list asked for did not happen (the user kept the open file,
    // or it failed outside a playlist run): the highlight goes back to the
    // open file's row, or off when it is not listed.
    void openDropped();
    // A line under the list that says why the last choice did not open.
    void showStatus(const QString &text);
    // The lyric line being sung, in the same place, cut at its start to fit.
    void showLyric(const QString &line);

    // The recent files: removal of the marked rows (only while they are shown),
    // of one entry, clearing.
    void removeSelectedRecentFiles();
    void removeRecentFile(const QString &path);
    void clearRecentFiles();
    // The recent folders panel beside the list.
    void toggleRecentFolders();
    bool recentFoldersShown() const;
    void fillRecentFolders();
    void removeRecentFolder(const QString &folder);
    void clearRecentFolders();

    // The keys of the list: marks, and Up/Down as the arrow keys in it.
    void markAll();
    void clearMarks();
    void invertMarks();
    void step(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A row chosen by the mouse (the left button's press on row r).
    void pressRow(int r, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    int currentRow() const;

    // The short wait before a chosen row opens.
    bool openPending() const;
    const QString &pendingOpen() const;
    // What the wait's end does: asks for the chosen file to be opened.
    void runDelayedOpen();

    // Filter: text, the blinking indicator (a tick flips it), its reset.
    void setFilterText(const QString &text);
    bool filterBlinking() const { return m_blinkTimer.isActive(); }
    void blinkTick();
    void resetFilter();

    void shuffle();

    // "treat as playlist": at the end of a file the next row opens and plays.
    bool playlistMode() const;
    void setPlaylistMode(bool on);
    // The end of a file in playlist mode: the next row, as the Down key would.
    // A row that cannot be opened is passed over to the one after it (the
    // status line says so); the end of the list ends the run.
    void advance();
    // The player could not open the row's file (message says why): told under
    // the list, and in a playlist run the next row is tried. The highlight goes
    // back to the open file when no other row is on its way.
    void openFailed(const QString &message);

    // Lengths of the current fill arriving from the scanner; stale ones drop.
    void lengthMeasured(std::uint64_t fillId, int index, double seconds);
    void scanFinished(std::uint64_t fillId);
    LengthScanner *lengthScanner() const { return m_scanner; }
    // Stops the length scan (at close); its late results are dropped.
    void stopScan();
    void headerPressed(int column);

    // The context menu of a row, as a right click there opens it.
    QMenu *contextMenuFor(int row);
    // Its "Open With…": the type's default application, then the others the
    // desktop names for the type.
    QMenu *openWithMenu(QMenu *parent, const QString &path);
    // The context menu's playlist export asks through this (a save dialog unless
    // replaced): the chosen name and format, or an empty name when cancelled.
    using PlaylistSaveAsker = std::function<QString(PlaylistFormat &format)>;
    void setPlaylistSaveAsker(PlaylistSaveAsker asker) { m_saveAsker = std::move(asker); }
    void showProperties(const QString &path);

    FileList &list() { return m_list; }
    ListGrid *grid() const { return m_grid; }
    ListGrid *foldersGrid() const { return m_folders; }
    QLineEdit *filterEdit() const { return m_filter; }
    QAbstractButton *recentFilesButton() const;
    QAbstractButton *recentDirsButton() const;
    QAbstractButton *shuffleButton() const { return m_shuffle; }
    GlyphButton *playlistButton() const { return m_playlistButton; }
    ClickLabel *playlistLabel() const { return m_playlistLabel; }
    ui::ElidingLabel *sourceLabel() const { return m_source; }
    QLabel *countLabel() const { return m_count; }
    QLabel *statusLabel() const { return m_status; }
    ClickLabel *filterActiveLabel() const { return m_filterActive; }
    QLabel *filterBlinkMark() const { return m_filterBlink; }
    QLabel *recentFilesMark() const { return m_recentFilesMark; }
    QLabel *recentDirsMark() const { return m_recentDirsMark; }
    const FileListTable *table() const { return m_table; }

Q_SIGNALS:
    // The chosen row's file, 50 ms after it was chosen; play it at once.
    void openRequested(const QString &path);
    // A new fill: its lengths are to be measured. source is "recent" or the
    // folder path with its trailing separator.
    void filled(std::uint64_t fillId, const QStringList &paths, const QString &source);
    // The user flipped "treat as playlist" on: the loop switch goes up.
    void playlistModeChosen(bool on);
    // The filter was reset: the keys go back to the waveform.
    void focusWaveformRequested();

private:
    void fill(const ListSources::Fill &fill);
    // The recent files as they are (no tidying).
    void fillRecent();
    // The path strip, the folder tree and the "Browser" button at work (FileBrowserSources.cpp).
    void wireNavigation();
    void refresh();
    void fitColumns();
    void setCurrentRow(int r);
    void filterChanged();
    void folderPressed(int row, Qt::MouseButton button);
    void folderReleased(int row, Qt::MouseButton button, const QPoint &globalPos);
    void rowReleased(int row, Qt::MouseButton button, const QPoint &globalPos);

    RecentLists &m_recent;
    ListSources m_sources;
    LengthScanner *m_scanner;
    Notifier m_notifier;
    Desktop m_desktop;
    FileList m_list;
    ListChoice *m_choice;
    FileListTable *m_table;
    ListGrid *m_grid;
    ListGrid *m_folders;
    QStringListModel *m_folderModel;
    QWidget *m_foldersPanel;
    QPushButton *m_recentFilesButton;
    QPushButton *m_recentDirsButton;
    QLabel *m_recentFilesMark;
    QLabel *m_recentDirsMark;
    QLabel *m_showing;
    ui::ElidingLabel *m_source;
    QLabel *m_count;
    QLabel *m_status;
    QLineEdit *m_filter;
    ClickLabel *m_filterIcon;
    QLabel *m_filterBlink;
    ClickLabel *m_filterActive;
    QAbstractButton *m_shuffle;
    GlyphButton *m_playlistButton;
    ClickLabel *m_playlistLabel;

    PathStrip *m_pathStrip = nullptr;
    FolderTree *m_tree = nullptr;
    QPushButton *m_browserButton = nullptr;
    QLabel *m_browserMark = nullptr;
    PlaylistSaveAsker m_saveAsker;

    QTimer m_blinkTimer;    // 400 ms while a filter is set
    std::mt19937 m_random;
    // The characters of each column's text per record (source order), -1 until
    // known: a sort or filter of a large list fits its columns without making
    // every row's texts again.
    std::vector<std::array<int, kFileColumnCount>> m_textSizes;
};

} // namespace loopdeck
