#pragma once

#include "common/Notifier.h"
#include "files/FileList.h"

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

class FileListTable;
class GlyphButton;
class LengthScanner;
class ListGrid;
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

// The browser section: the file list with its labels, filter, shuffle and
// "treat as playlist" switch, the recent files and the recent folders. It shows
// one source at a time (the recent files or the audio files of a folder) and asks
// for a file to be opened 50 ms after a row was chosen, so a held arrow key
// opens only the row where it stops. The open file itself is the player's: this
// section only learns of it (setCurrentFile) once an open succeeded.
//
// UI thread only.
class FileBrowser : public QWidget
{
    Q_OBJECT

public:
    // How "Open With…" and "Explore" reach the desktop; tests record instead.
    struct Desktop
    {
        std::function<bool(const QUrl &)> openUrl;          // the default application
        std::function<bool(const QString &file)> showInFolder; // the file manager, the file selected
    };

    // Lengths are cached in cacheFolder (one file per source).
    FileBrowser(RecentLists &recent, const QString &cacheFolder, QWidget *parent = nullptr);
    ~FileBrowser() override;

    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    void setDesktop(Desktop desktop) { m_desktop = std::move(desktop); }

    // Sources. Each fill announces itself by filled() so its lengths can be measured.
    void showRecentFiles();
    void showFolder(const QString &folder);
    bool recentFilesShown() const { return m_recentShown; }
    const QString &shownFolder() const { return m_shownFolder; }

    // The player opened path: its row is marked and made current (no open).
    void setCurrentFile(const QString &path);
    // A line under the list that says why the last choice did not open.
    void showStatus(const QString &text);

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

    // The 50 ms wait before a chosen row opens.
    bool openPending() const { return m_openTimer.isActive(); }
    const QString &pendingOpen() const { return m_pendingOpen; }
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
    void advance() { step(+1); }

    // Lengths of the current fill arriving from the scanner; stale ones drop.
    void lengthMeasured(std::uint64_t fillId, int index, double seconds);
    void scanFinished(std::uint64_t fillId);
    LengthScanner *lengthScanner() const { return m_scanner; }
    // Stops the length scan (at close); its late results are dropped.
    void stopScan();
    void headerPressed(int column);

    // The context menu of a row, as a right click there opens it.
    QMenu *contextMenuFor(int row);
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
    QLabel *sourceLabel() const { return m_source; }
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

protected:
    // A key pressed with Ctrl in the filter box moves the keys to the list, so
    // Ctrl+A there next marks the rows.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill(const QStringList &paths, const QString &source, const QList<FileFacts> &unreadable = {});
    void refresh();
    void selectCurrentFileRow();
    void fitColumns();
    void setCurrentRow(int r);
    void filterChanged();
    void folderPressed(int row, Qt::MouseButton button);
    void folderReleased(int row, Qt::MouseButton button, const QPoint &globalPos);
    void rowReleased(int row, Qt::MouseButton button, const QPoint &globalPos);
    // A row becomes current; without Ctrl or Shift its file opens 50 ms later.
    void chooseRow(int r, Qt::KeyboardModifiers modifiers);

    RecentLists &m_recent;
    LengthScanner *m_scanner;
    Notifier m_notifier;
    Desktop m_desktop;
    FileList m_list;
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
    QLabel *m_source;
    QLabel *m_count;
    QLabel *m_status;
    QLineEdit *m_filter;
    ClickLabel *m_filterIcon;
    QLabel *m_filterBlink;
    ClickLabel *m_filterActive;
    QAbstractButton *m_shuffle;
    GlyphButton *m_playlistButton;
    ClickLabel *m_playlistLabel;

    bool m_recentShown = false;
    QString m_shownFolder;
    QString m_currentFile;  // the player's open file
    QString m_pendingOpen;  // chosen, waiting for the timer
    QTimer m_openTimer;     // 50 ms, one shot
    QTimer m_blinkTimer;    // 400 ms while a filter is set
    std::mt19937 m_random;
    // The characters of each column's text per record (source order), -1 until
    // known: a sort or filter of a large list fits its columns without making
    // every row's texts again.
    std::vector<std::array<int, kFileColumnCount>> m_textSizes;
};

} // namespace loopdeck
