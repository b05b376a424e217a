#include "app/MainWindow.h"

#include "app/PlayerSection.h"
#include "app/PracticeControls.h"
#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/MidiRender.h"
#include "audio/engine/MidiSoundfont.h"
#include "audio/widgets/EffectsSection.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "audio/widgets/OutputDisplayView.h"
#include "export/widgets/ExportCommands.h"
#include "common/AudioFileTypes.h"
#include "common/AutoSaver.h"
#include "common/FileKey.h"
#include "common/TimeFormat.h"
#include "files/widgets/FileBrowser.h"
#include "session/Session.h"
#include "markers/MarkerDocument.h"
#include "markers/widgets/LoopTools.h"
#include "markers/widgets/MarkerEditor.h"
#include "markers/widgets/StoreConflictBox.h"
#include "ui/HintsWindow.h"
#include "ui/SectionPanel.h"
#include "ui/ShortcutsWindow.h"
#include "ui/Theme.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformPanel.h"
#include "waveform/widgets/WaveformView.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QMenuBar>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

QString windowCaption() { return u"Loopdeck 2"_s; }
QString applicationTitle() { return u"Loopdeck  2"_s; }

TitleBar::State titleStateOf(audio::ActiveState state, bool midi)
{
    switch (state) {
    case audio::ActiveState::Playing: return TitleBar::State::Playing;
    // A MIDI file's sound is made as it plays: a wait for it is loading (the
    // soundfont, up to seconds on the first file), not a fault.
    case audio::ActiveState::Stalled: return midi ? TitleBar::State::Loading : TitleBar::State::Stalled;
    case audio::ActiveState::Paused: return TitleBar::State::Paused;
    case audio::ActiveState::Stopped: break;
    }
    return TitleBar::State::Stopped;
}

MainWindow::MainWindow(DataFolder dataFolder, const CommandLine &commandLine, QWidget *parent)
    : QMainWindow(parent)
    , m_dataFolder(std::move(dataFolder))
    , m_folderLock(m_dataFolder.path())
{
    prepareDataFolder();
    setWindowTitle(windowCaption());
    setMinimumWidth(kDefaultWidth);

    std::unique_ptr<audio::AudioEngine> engine = Session::startEngine(commandLine.nullAudio);
    if (!engine) {
        QMessageBox::critical(nullptr, applicationTitle(), u"Can't initialize device"_s);
        return;
    }
    m_session = std::make_unique<Session>(std::move(engine), m_dataFolder);
    m_player = &m_session->player();
    m_markers = &m_session->markers();
    m_session->setAsker([this](const QString &question, Choices choices) { return m_markerAsker(question, choices); });
    RecentLists &recent = m_session->recent();
    recent.setReadOnly(sharedFilesReadOnly());
    recent.setNotifier([this](const QString &message) { notify(message); });
    recent.setWriteReport([this](const QString &what, const QString &path, bool ok, const QString &reason) {
        reportWrite(what, path, ok, reason);
    });
    // MIDI files render through the data folder's soundfont (unpacked from gm.dat
    // on the first start) or the system's, loaded in the background once a MIDI
    // file is listed or opened; long renders spill to the cache folder.
    audio::useSoundfontFromDataFolder(QFile::encodeName(m_dataFolder.path()).toStdString());
    audio::setMidiSpillFolder(QFile::encodeName(m_dataFolder.cacheFolder()).toStdString());

    buildSections();
    wireTransport();
    m_waveform = std::make_unique<WaveformController>(m_player, m_dataFolder, m_waveformPanel);
    m_practice = std::make_unique<PracticeControls>(*m_session, *m_playerSection, *m_playerArea);
    m_outputDisplay = new OutputDisplaySection([player = m_player] { return player->playStream(); },
                                               OutputDisplay::Drive::Timer, m_playerSection->displayArea());
    auto *displayRow = new QHBoxLayout(m_playerSection->displayArea());
    displayRow->setContentsMargins(0, 0, 0, 0);
    displayRow->addWidget(m_outputDisplay);
    buildMenus();
    m_effects = std::make_unique<EffectsSection>(m_session->effects(), m_session->tempo(), *findChild<QWidget *>(u"fx"_s));
    m_effects->setReadOnly(sharedFilesReadOnly(), m_folderLock.failure());
    m_effects->setReporting([this](const QString &message) { notify(message); },
                            [this](const QString &what, const QString &path, bool ok, const QString &reason) {
                                reportWrite(what, path, ok, reason);
                            });
    m_effects->start(m_dataFolder.filePath(u"presets.dat"_s));
    m_markers->setNotifier([this](const QString &message) { notify(message); });
    m_markers->setConflictAsker(storeConflictBox(this, applicationTitle()));
    m_markers->setRecoveryAsker(m_session->asker());
    m_waveform->setMarkers(&m_markers->markers());
    m_markerEditor = std::make_unique<MarkerEditor>(*m_waveform, m_waveformView, *m_markers);
    m_markerEditor->setLoopingOnHandler([this] {
        if (!m_playerSection->loopButton()->isChecked())
            m_playerSection->loopButton()->click();
    });
    m_viewMenu->addAction(m_markerEditor->oneClickAction());
    m_loopTools = new LoopTools(*m_markerEditor, *m_markers, *m_waveform, m_markerAsker, m_playerSection->loopToolsArea());
    auto *loopToolsRow = new QHBoxLayout(m_playerSection->loopToolsArea());
    loopToolsRow->setContentsMargins(0, 0, 0, 0);
    loopToolsRow->addWidget(m_loopTools);
    m_markerEditor->attachTitleBar(m_titleBar);
    buildFileSection();
    buildExport();
    bindKeys();
    m_markerAsker = [this](const QString &question, Choices choices) {
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
        if (choices == Choices::YesNoCancel)
            buttons |= QMessageBox::Cancel;
        switch (QMessageBox::question(this, applicationTitle(), question, buttons)) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return choices == Choices::YesNoCancel ? Answer::Cancel : Answer::No;
        }
    };

    connect(m_session.get(), &Session::refreshDue, this, &MainWindow::refreshTick);
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(50);
    connect(&m_releaseTimer, &QTimer::timeout, this, &MainWindow::releaseTransportLook);
    m_startupTimer.setSingleShot(true);
    m_startupTimer.setInterval(1);
    connect(&m_startupTimer, &QTimer::timeout, this, &MainWindow::openStartupFile);

    addOpenSteps();
    connect(this, &MainWindow::openRequested, this,
            [this](const QString &path) { m_session->open(path, true, OpenFrom::HandOff); });
    connect(&m_session->opener(), &OpenPipeline::finished, this, &MainWindow::routeOpenOutcome);
    connect(m_player, &Player::openNotice, this, [this](const QString &text) { m_fileBrowser->showStatus(text); });
    connect(m_waveform.get(), &WaveformController::damageFound, this, [this](double seconds) {
        m_fileBrowser->showStatus(tr("\u201C%1\u201D is damaged: %2 s of it cannot be decoded and play as silence")
                                      .arg(QFileInfo(m_player->currentFile()).fileName())
                                      .arg(seconds, 0, 'f', seconds < 10 ? 2 : 0));
    });
    // A new file starts with no lyric shown, without wiping what the open said.
    connect(m_player, &Player::fileOpened, this, [this] { m_shownLyric.clear(); });
    // A loop chosen by double click, the tag strip, the title bar or Enter
    // starts the trainer over on it.
    m_markerEditor->loops().setLoopChosenHandler([this] { m_practice->trainer().reset(m_session->loop().start()); });
    connect(m_player, &Player::transportPressed, this, [this] { m_titleBar->restartBlink(); });

    recent.load();
    chooseStartupFile(commandLine.target);
    showStartupSource(commandLine.target);

    wireViewToggles();
    resize(kDefaultWidth, kDefaultHeight);
    m_browserHeight = kDefaultHeight - menuBar()->sizeHint().height() - kWaveformSectionHeight
        - PracticeControls::kPlayerAreaHeight - kEffectsSectionHeight;
    centreOnScreen();
    const bool settingsRead = readSettingsAtStart();
    if (settingsRead)
        applySettings(m_settings);
    else
        m_hintsAction->setChecked(true); // a first start shows the hints
    fitIntoScreen();
    // The hints window goes home again once the window manager has framed us.
    if (!settingsRead) {
        m_hints->setGeometry(hintsHome());
        m_hintsGoHome = true;
    } else if (m_hintsGoHome) {
        m_hints->move(hintsHome().topLeft());
    }
    startAutoSave();
}

MainWindow::~MainWindow()
{
    // Scanners stop before the player goes; streams go before the engine that plays them.
    m_export.reset();
    m_autoSaver.reset();
    m_markerEditor.reset();
    m_waveform.reset();
    m_effects.reset();
    m_practice.reset();
    m_session.reset();
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setStyleSheet(theme::menuBarStyleSheet());
    // Desktop conventions where they clash with no key of the player: Alt
    // letters open the menus, Ctrl+O opens a file, Ctrl+Q quits through the
    // same question as the close button.
    QMenu *file = bar->addMenu(u"&File"_s);
    QAction *open = file->addAction(u"&Open file"_s, this, &MainWindow::showOpenDialog);
    open->setShortcut(QKeySequence::Open);
    m_beforeExit = file->addSeparator();
    m_fileMenu = file;
    QAction *exit = file->addAction(u"E&xit"_s, this, &QWidget::close);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu *view = bar->addMenu(u"&View"_s);
    QAction *trainer = view->addAction(u"Speed/Pitch Trainer"_s);
    trainer->setCheckable(true);
    // The check mark follows the area, whoever shows or hides it.
    connect(trainer, &QAction::triggered, this, [this] { m_practice->toggleTrainerArea(); });
    m_practice->setTrainerAreaAction(trainer);
    view->addSeparator();
    view->addActions(m_waveform->actions());
    view->addSeparator();
    m_fxAction = view->addAction(u"FX section"_s);
    m_fxAction->setCheckable(true);
    m_fxAction->setChecked(true);
    connect(m_fxAction, &QAction::triggered, this, [this] { setEffectsSectionShown(m_fxHidden); });
    m_browserAction = view->addAction(u"File section"_s);
    m_browserAction->setCheckable(true);
    m_browserAction->setChecked(true);
    connect(m_browserAction, &QAction::triggered, this, [this] { setFileSectionShown(m_browserHidden); });
    view->addSeparator();
    m_alwaysOnTopAction = view->addAction(u"Always on top"_s);
    m_alwaysOnTopAction->setCheckable(true);
    connect(m_alwaysOnTopAction, &QAction::triggered, this, &MainWindow::setAlwaysOnTop);
    view->addAction(u"Restore default view"_s, this, &MainWindow::restoreDefaultView);
    m_viewMenu = view;
    buildHelpMenu();
}

void MainWindow::buildSections()
{
    auto *central = new QWidget(this);
    central->setAutoFillBackground(true);
    QPalette black = central->palette();
    black.setColor(QPalette::Window, theme::kWindow);
    central->setPalette(black);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *waveform = new QWidget(central);
    m_waveformSection = waveform;
    waveform->setObjectName(u"waveform"_s);
    waveform->setFixedHeight(kWaveformSectionHeight);
    auto *waveColumn = new QVBoxLayout(waveform);
    waveColumn->setContentsMargins(0, 0, 0, 0);
    waveColumn->setSpacing(0);
    m_titleBar = new TitleBar(waveform);
    m_waveformView = new WaveformView(waveform);
    m_waveformPanel = new WaveformPanel(m_titleBar, m_waveformView, waveform);
    waveColumn->addWidget(m_waveformPanel, 1);
    column->addWidget(waveform);

    // The player area: the player section, and below it the trainer's when shown.
    m_playerArea = new QWidget(central);
    m_playerArea->setObjectName(u"player"_s);
    auto *playerColumn = new QVBoxLayout(m_playerArea);
    playerColumn->setContentsMargins(0, 0, 0, 0);
    playerColumn->setSpacing(0);
    m_playerSection = new PlayerSection(m_playerArea);
    playerColumn->addWidget(m_playerSection);
    column->addWidget(m_playerArea);

    auto *fx = new SectionPanel(central);
    m_fxSection = fx;
    fx->setObjectName(u"fx"_s);
    fx->setFixedHeight(kEffectsSectionHeight);
    column->addWidget(fx);

    auto *browser = new SectionPanel(central);
    m_browserSection = browser;
    browser->setObjectName(u"browser"_s);
    column->addWidget(browser, 1);

    setCentralWidget(central);
    m_waveformView->setFocus();
}

void MainWindow::wireTransport()
{
    PlayerSection *s = m_playerSection;
    connect(s->openButton(), &QAbstractButton::clicked, this, &MainWindow::showOpenDialog);
    connect(s->playButton(), &QAbstractButton::clicked, this, [this] { m_player->play(); });
    connect(s->pauseButton(), &QAbstractButton::clicked, this, [this] { m_player->pause(); });
    connect(s->stopButton(), &QAbstractButton::clicked, this, [this] { m_player->stop(); });
    connect(s->loopButton(), &QAbstractButton::clicked, this, [this] { toggleLooping(); });
}

void MainWindow::toggleLooping()
{
    // The loop button has already flipped; looping and playlist mode exclude each other.
    m_session->loop().setLooping(m_playerSection->loopButton()->isChecked());
    m_player->setPlaylistMode(false);
}

const RecentLists &MainWindow::recentLists() const
{
    return m_session->recent();
}

// ---------------------------------------------------------------- start-up

void MainWindow::chooseStartupFile(const QString &target)
{
    const QFileInfo info(target);
    if (!target.isEmpty() && info.isFile() && isSupportedAudioFile(extensionOf(target))) {
        m_startupFile = info.absoluteFilePath();
        m_startupAutoPlay = true;
        return;
    }
    // Folders and playlists name their first file once the file list exists;
    // until then they fall back to the most recent file, like any other argument.
    const RecentLists &recent = m_session->recent();
    if (!recent.files().isEmpty() && QFileInfo(recent.files().first()).isFile()) {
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
    if (m_startupFile.isEmpty() || !QFileInfo(m_startupFile).isFile())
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
    else if (!path.isEmpty() && QFileInfo(path).isDir())
        Q_EMIT folderRequested(path);
}

// ---------------------------------------------------------------- refresh

void MainWindow::refreshTick()
{
    audio::TempoStream *stream = m_player ? m_player->playStream() : nullptr;
    if (!stream) {
        m_titleBar->tick({});
        return;
    }
    const audio::ChannelInfo info = m_player->channelInfo();
    TitleBar::Content content;
    content.state = titleStateOf(stream->state(), isMidiFile(extensionOf(m_player->currentFile())));
    content.fileName = fileNameOf(m_player->currentFile());
    content.lengthText = timeText(m_player->streamLength(), info.rate, info.channels);
    content.positionText = timeText(stream->position(), info.rate, info.channels);
    m_titleBar->tick(content);
    // A karaoke file sings along in the status line.
    const QString lyric = m_player->lyricAt(stream->position());
    if (lyric != m_shownLyric) {
        m_shownLyric = lyric;
        m_fileBrowser->showLyric(lyric);
    }
    m_practice->refresh();
    m_waveform->composeFrame();
    // The level display's frame goes to the screen in this repaint, not one of its own.
    m_outputDisplay->view()->beat();
}

void MainWindow::releaseTransportLook()
{
    m_playerSection->playButton()->showPressed(false);
    m_playerSection->pauseButton()->showPressed(false);
    m_playerSection->stopButton()->showPressed(false);
}

// ---------------------------------------------------------------- close

void MainWindow::closeEvent(QCloseEvent *event)
{
    // An export under way is cancelled first (its temporary files go, older
    // files stay); the close comes again once the open file is back.
    if (m_session && !(m_session->opener().isOpening()) && m_export && m_export->isRunning()) {
        event->ignore();
        m_export->cancelThen([this] { close(); });
        return;
    }
    // An open still waiting for a slow file is given up first, and the close
    // comes again once that open has returned; Cancel on the markers'
    // question, or a save that failed, keeps the window and its markers.
    switch (m_session ? m_session->prepareClose(!m_endingBySignal) : Session::CloseStep::Ready) {
    case Session::CloseStep::WaitForOpen:
        event->ignore();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    case Session::CloseStep::Refused:
        event->ignore();
        return;
    case Session::CloseStep::Ready:
        break;
    }
    if (m_export)
        m_export->shutDown();
    if (m_outputDisplay)
        m_outputDisplay->setSuspended(true);
    if (m_fileBrowser)
        m_fileBrowser->stopScan();
    if (m_waveform)
        m_waveform->setClosing();
    if (m_session)
        m_session->shutDown();
    saveSharedFiles();
    // The Help windows close with the main window.
    if (m_hints)
        m_hints->hide();
    if (m_shortcuts)
        m_shortcuts->close();
    event->accept();
    if (m_endingBySignal)
        Q_EMIT endedBySignal();
}

} // namespace loopdeck
