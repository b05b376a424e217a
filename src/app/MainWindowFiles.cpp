// The browser section in the window: the file list opens files through the
// player, learns which file is open, plays the list as a playlist, and shares
// the File menu's recent-list commands.
#include "app/MainWindow.h"

#include "app/PlayerSection.h"
#include "audio/Player.h"
#include "common/FileKey.h"
#include "files/widgets/FileBrowser.h"
#include "files/widgets/FileListViews.h"
#include "waveform/widgets/WaveformView.h"

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

void MainWindow::buildFileSection()
{
    auto *layout = new QVBoxLayout(m_browserSection);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fileBrowser = new FileBrowser(m_recent, m_dataFolder.cacheFolder(), m_browserSection);
    layout->addWidget(m_fileBrowser);
    m_fileBrowser->setNotifier([this](const QString &message) { notify(message); });

    // The list's choice opens only when it can be played; until then the open
    // file, its markers and the row marks of the list stay as they are.
    connect(m_fileBrowser, &FileBrowser::openRequested, this, [this](const QString &path) {
        m_openingFromList = true;
        const Player::OpenResult result = m_player->openFile(path, true);
        m_openingFromList = false;
        if (result == Player::OpenResult::Opened && m_waveformView->isVisible())
            m_waveformView->setFocus();
    });
    connect(m_player.get(), &Player::fileOpened, m_fileBrowser, &FileBrowser::setCurrentFile);
    connect(m_fileBrowser, &FileBrowser::focusWaveformRequested, this, [this] { m_waveformView->setFocus(); });

    // "treat as playlist" and the loop switch release each other.
    connect(m_player.get(), &Player::playlistAdvanceRequested, m_fileBrowser, &FileBrowser::advance);
    connect(m_fileBrowser, &FileBrowser::playlistModeChosen, this, [this](bool on) {
        m_player->setPlaylistMode(on);
        m_playerSection->loopButton()->setChecked(false);
        m_player->setLooping(false);
    });
    connect(m_playerSection->loopButton(), &QAbstractButton::clicked, m_fileBrowser,
            [this] { m_fileBrowser->setPlaylistMode(false); });

    // The File menu's clearing commands, above its last separator (before Exit).
    for (QAction *menuAction : menuBar()->actions()) {
        QMenu *file = menuAction->menu();
        if (!file || menuAction->text() != u"&File"_s)
            continue;
        QAction *beforeExit = nullptr;
        for (QAction *a : file->actions())
            if (a->isSeparator())
                beforeExit = a;
        auto *clearFiles = new QAction(u"Clear Recent files"_s, file);
        connect(clearFiles, &QAction::triggered, m_fileBrowser, &FileBrowser::clearRecentFiles);
        auto *clearFolders = new QAction(u"Clear Recent directories"_s, file);
        connect(clearFolders, &QAction::triggered, m_fileBrowser, &FileBrowser::clearRecentFolders);
        file->insertActions(beforeExit, {clearFiles, clearFolders});
        file->insertSeparator(clearFiles);
    }
}

void MainWindow::showStartupSource(const QString &target)
{
    if (target.isEmpty() || !QFileInfo(target).isDir()) {
        m_fileBrowser->showRecentFiles();
        return;
    }
    // A folder: its files are listed and the first one opens, without playing;
    // an empty folder opens nothing.
    m_fileBrowser->showFolder(target);
    const QStringList &files = m_fileBrowser->list().paths();
    m_startupFile = files.isEmpty() ? QString() : files.first();
    m_startupAutoPlay = false;
}

void MainWindow::showOpenFailure(const QString &path, const QString &reason)
{
    QString message = u"Can't open "_s + fileNameOf(path) + u"\n"_s + reason;
    if (m_openingFromList) {
        m_fileBrowser->showStatus(message.replace(u'\n', u": "_s));
        return;
    }
    notify(message);
}

} // namespace loopdeck
