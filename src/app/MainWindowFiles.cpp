// The browser section in the window: the file list opens files through the
// player, learns which file is open, plays the list as a playlist, and shares
// the File menu's recent-list commands; folders and playlists come from the
// command line, a second start, the open dialog and drops on the window.
#include "app/MainWindow.h"

#include "common/PathCodec.h"

#include "app/PlayerSection.h"
#include "audio/Player.h"
#include "audio/engine/MidiSoundfont.h"
#include "common/AudioFileTypes.h"
#include "common/FileKey.h"
#include "files/DroppedItem.h"
#include "files/Playlist.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "session/Session.h"
#include "ui/HintsWindow.h"
#include "audio/LoopControl.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Catches what is dropped anywhere on the window (the widgets inside take no drops).
class DropFilter : public QObject
{
public:
    DropFilter(QObject *parent, std::function<void(const DroppedItem &)> handle)
        : QObject(parent)
        , m_handle(std::move(handle))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            if (drag->mimeData()->hasUrls())
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const DroppedItem item = classifyDrop(drop->mimeData()->urls());
            drop->acceptProposedAction();
            // After the drag has ended: a question or a slow folder must not
            // keep the file manager's drag waiting.
            QMetaObject::invokeMethod(this, [this, item] { m_handle(item); }, Qt::QueuedConnection);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<void(const DroppedItem &)> m_handle;
};

} // namespace

void MainWindow::buildFileSection()
{
    auto *layout = new QVBoxLayout(m_browserSection);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fileBrowser = new FileBrowser(m_session->recent(), m_dataFolder.cacheFolder(), m_browserSection);
    layout->addWidget(m_fileBrowser);
    m_fileBrowser->setNotifier([this](const QString &message) { notify(message); });

    // The list's choice opens only when it can be played; until then the open
    // file, its markers and the row marks of the list stay as they are.
    connect(m_fileBrowser, &FileBrowser::openRequested, this, [this](const QString &path) {
        const OpenResult result = m_session->open(path, true, OpenFrom::FileList);
        if (result == OpenResult::Opened && m_waveformView->isVisible())
            m_waveformView->setFocus();
    });
    connect(m_player, &Player::fileOpened, m_fileBrowser, &FileBrowser::setCurrentFile);
    // A MIDI file in the list is likely to be played: its soundfont starts loading
    // now, so the first one opens without waiting for it.
    connect(m_fileBrowser, &FileBrowser::filled, this, [](std::uint64_t, const QStringList &paths, const QString &) {
        if (std::any_of(paths.begin(), paths.end(), [](const QString &p) { return isMidiFile(extensionOf(p)); }))
            audio::prepareMidiSoundfont();
    });
    connect(this, &MainWindow::playlistRequested, m_fileBrowser, &FileBrowser::loadPlaylist);
    connect(this, &MainWindow::folderRequested, m_fileBrowser, &FileBrowser::showFolder);
    wireDrops();
    connect(m_fileBrowser, &FileBrowser::focusWaveformRequested, this, [this] { m_waveformView->setFocus(); });

    // "treat as playlist" and the loop switch release each other.
    connect(m_player, &Player::playlistAdvanceRequested, m_fileBrowser, &FileBrowser::advance);
    connect(m_fileBrowser, &FileBrowser::playlistModeChosen, this, [this](bool on) {
        m_player->setPlaylistMode(on);
        m_playerSection->loopButton()->setChecked(false);
        m_session->loop().setLooping(false);
    });
    connect(m_playerSection->loopButton(), &QAbstractButton::clicked, m_fileBrowser,
            [this] { m_fileBrowser->setPlaylistMode(false); });

    // The File menu's clearing commands, above Exit.
    QMenu *file = fileMenu();
    auto *clearFiles = new QAction(u"Clear Recent files"_s, file);
    connect(clearFiles, &QAction::triggered, m_fileBrowser, &FileBrowser::clearRecentFiles);
    auto *clearFolders = new QAction(u"Clear Recent directories"_s, file);
    connect(clearFolders, &QAction::triggered, m_fileBrowser, &FileBrowser::clearRecentFolders);
    file->insertActions(fileMenuBeforeExit(), {clearFiles, clearFolders});
    file->insertSeparator(clearFiles);
}

void MainWindow::showStartupSource(const QString &target)
{
    if (isFolderAt(target)) {
        // A folder: its files are listed and the first one opens, without
        // playing; an empty folder opens nothing.
        m_fileBrowser->showFolder(target);
        const QStringList &files = m_fileBrowser->list().paths();
        m_startupFile = files.isEmpty() ? QString() : files.first();
        m_startupAutoPlay = false;
        return;
    }
    // A playlist likewise; one without a file that opens falls back to the
    // most recent file, as any other argument.
    if (isRegularFileAt(target) && isPlaylistExtension(extensionOf(target))
        && m_fileBrowser->loadPlaylist(QFileInfo(target).absoluteFilePath())) {
        m_startupFile = m_fileBrowser->list().paths().first();
        m_startupAutoPlay = false;
        return;
    }
    m_fileBrowser->showRecentFiles();
}

void MainWindow::openChosenFile(const QString &path)
{
    if (!isPlaylistExtension(extensionOf(path))) {
        m_session->open(path, true);
        m_fileBrowser->showRecentFiles();
        return;
    }
    const QString question = fileNameOf(path)
        + u" is a playlist file.\r\nLoad now?\r\n\r\nYes shows its files in the file list (none is opened); "
          "No opens nothing."_s;
    if (m_markerAsker && m_markerAsker(question, Choices::YesNoCancel) == Answer::Yes)
        m_fileBrowser->loadPlaylist(path);
}

void MainWindow::wireDrops()
{
    setAcceptDrops(true);
    // The filter box would take a dropped file as text.
    m_fileBrowser->filterEdit()->setAcceptDrops(false);
    installEventFilter(new DropFilter(this, [this](const DroppedItem &item) {
        switch (item.kind) {
        case DroppedItem::Kind::Folder:
            m_fileBrowser->showFolder(item.path);
            break;
        case DroppedItem::Kind::Playlist:
            m_fileBrowser->loadPlaylist(item.path);
            break;
        case DroppedItem::Kind::AudioFile:
            m_session->open(item.path, true);
            m_fileBrowser->showRecentFiles();
            break;
        case DroppedItem::Kind::Ignored:
            break;
        }
    }));
}

void MainWindow::addOpenSteps()
{
    m_session->opener().addBeforeStep([this](const OpenRequest &) {
        m_waveform->setForceLoopHighlight(false);
        raise();
        keepHelpWindowsAbove();
        activateWindow();
    });
    m_session->opener().addInstalledStep([this](const OpenRequest &) { m_waveform->resetView(); });
    connect(m_waveform.get(), &WaveformController::reopenRequested, this,
            [this](const QString &path) { m_session->open(path, false); });
    m_session->opener().addAfterStep([this](const OpenRequest &) { m_playerSection->setResizable(true); });
}

void MainWindow::routeOpenOutcome(const OpenRequest &request, OpenResult result, const QString &reason)
{
    const bool fromList = request.from == OpenFrom::FileList;
    switch (result) {
    case OpenResult::Opened:
        // A second start hands over: an audio file opens (MainWindow.cpp) and
        // the list shows the recent files with it on top, unless a shown
        // playlist holds it; a playlist or a folder is shown, nothing more.
        // Told once the open is done, also when it waited for another open's question.
        if (request.from == OpenFrom::HandOff
            && (!m_fileBrowser->playlistShown() || !m_fileBrowser->list().paths().contains(request.path)))
            m_fileBrowser->showRecentFiles();
        return;
    case OpenResult::Failed: {
        QString message = u"Can't open "_s + fileNameOf(request.path) + u"\n"_s + reason;
        // In a playlist run the list passes on to its next row; else its
        // highlight goes back to the file that stays open.
        if (fromList)
            m_fileBrowser->openFailed(message.replace(u'\n', u": "_s));
        else
            notify(message);
        return;
    }
    case OpenResult::Cancelled:
        // The user kept the open file: the list's highlight goes back to it.
        if (fromList)
            m_fileBrowser->openDropped();
        return;
    case OpenResult::Unsupported:
    case OpenResult::Deferred:
    case OpenResult::Abandoned:
        return;
    }
}

// ---------------------------------------------------------------- start-up

void MainWindow::chooseStartupFile(const QString &target)
{
    if (isRegularFileAt(target) && isSupportedAudioFile(extensionOf(target))) {
        m_startupFile = QFileInfo(target).absoluteFilePath();
        m_startupAutoPlay = true;
        return;
    }
    // Folders and playlists name their first file once the file list exists;
    // until then they fall back to the most recent file, like any other argument.
    const RecentLists &recent = m_session->recent();
    if (!recent.files().isEmpty() && isRegularFileAt(recent.files().first())) {
        m_startupFile = recent.files().first();
        m_startupAutoPlay = false;
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Now the window manager's frame is known (or soon will be); what went wrong
    // before the window showed is told once it is there.
    QTimer::singleShot(0, this, [this] {
        fitIntoScreen();
        if (std::exchange(m_hintsGoHome, false))
            m_hints->move(hintsHome().topLeft());
        for (const QString &message : std::exchange(m_pendingNotices, {}))
            notify(message);
    });
    if (m_hintsAction->isChecked()) {
        setHintsWindowShown(true);
        // This window reaches the screen only after this event.
        QTimer::singleShot(0, this, &MainWindow::keepHelpWindowsAbove);
    }
    m_waveformView->setFocus();
    m_startupTimer.start();
}

void MainWindow::openStartupFile()
{
    if (!isRegularFileAt(m_startupFile))
        return;
    // The recent files were listed before this open put the file at their top.
    if (m_session->open(m_startupFile, m_startupAutoPlay) == OpenResult::Opened && m_fileBrowser
        && m_fileBrowser->recentFilesShown())
        m_fileBrowser->showRecentFiles();
}

void MainWindow::showOpenDialog()
{
    QString patterns;
    for (const QString &ext : QString::fromUtf16(kSupportedExtensions).split(u' ', Qt::SkipEmptyParts))
        patterns += u'*' + ext + u' ';
    // The dialog starts where the open file lives, else where the last choice was made.
    const QString &current = m_player->currentFile();
    QString folder = !current.isEmpty() ? QFileInfo(current).absolutePath() : m_lastOpenFolder;
    if (folder.isEmpty() && !recentLists().folders().isEmpty())
        folder = recentLists().folders().first();
    patterns += u"*.pls *.m3u *.m3u8"_s;
    QString path;
    {
        // A file dialog the desktop draws is no QDialog the hints window sees.
        const HintsWindow::DialogShowing dialog(m_hints);
        path = QFileDialog::getOpenFileName(this, QString(), folder, u"Supported files ("_s + patterns + u')');
    }
    if (path.isEmpty())
        return;
    m_lastOpenFolder = QFileInfo(path).absolutePath();
    openChosenFile(path);
}

void MainWindow::handOff(const QString &path)
{
    show();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    keepHelpWindowsAbove();
    activateWindow();

    const QString extension = extensionOf(path);
    if (isSupportedAudioFile(extension))
        Q_EMIT openRequested(path);
    else if (isPlaylistExtension(extension))
        Q_EMIT playlistRequested(path);
    else if (isFolderAt(path))
        Q_EMIT folderRequested(path);
}
} // namespace loopdeck
