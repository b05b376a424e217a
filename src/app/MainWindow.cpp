#include "app/MainWindow.h"

#include "app/BeatCommands.h"

#include "common/PathCodec.h"

#include "app/PlayerSection.h"
#include "app/PracticeControls.h"
#include "app/UserBindings.h"
#include "control/MidiControl.h"
#include "control/MidiInput.h"
#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "audio/engine/MidiRender.h"
#include "audio/engine/MidiSoundfont.h"
#include "audio/widgets/EffectsSection.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "audio/widgets/OutputDisplayView.h"
#include "common/AudioFileTypes.h"
#include "common/AutoSaver.h"
#include "common/FileKey.h"
#include "common/TimeFormat.h"
#include "export/widgets/ExportCommands.h"
#include "files/widgets/FileBrowser.h"
#include "markers/MarkerDocument.h"
#include "waveform/WaveformScan.h"
#include "waveform/tools/LoopTools.h"
#include "waveform/tools/MarkerEditor.h"
#include "markers/widgets/StoreConflictBox.h"
#include "practice/PracticeRecorder.h"
#include "session/Session.h"
#include "ui/HintsWindow.h"
#include "ui/ShortcutsWindow.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformView.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMenuBar>
#include <QHBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace loopdeck {

MainWindow::MainWindow(DataFolder dataFolder, const CommandLine &commandLine, QWidget *parent)
    : QMainWindow(parent)
    , m_dataFolder(std::move(dataFolder))
    , m_folderLock(m_dataFolder.path())
{
    prepareDataFolder();
    setWindowTitle(windowCaption());
    setMinimumWidth(kDefaultWidth);

    std::string audioError;
    std::unique_ptr<audio::AudioEngine> engine = Session::startEngine(commandLine.nullAudio, &audioError);
    if (!engine) {
        // The reason (no server running, the device busy) below the message,
        // in the log too; never a silent output in its place.
        qWarning("loopdeck: can't initialize the sound device: %s", audioError.c_str());
        QMessageBox box(QMessageBox::Critical, applicationTitle(), u"Can't initialize device"_s);
        box.setInformativeText(QString::fromStdString(audioError));
        box.exec();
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
    m_session->practice().setReadOnly(sharedFilesReadOnly());
    m_session->practice().setNotifier([this](const QString &message) { notify(message); });
    // MIDI files render through the data folder's soundfont (unpacked from gm.dat
    // on the first start) or the system's, loaded in the background once a MIDI
    // file is listed or opened; long renders spill to the cache folder.
    audio::useSoundfontFromDataFolder(QFile::encodeName(m_dataFolder.path()).toStdString());
    audio::setMidiSpillFolder(QFile::encodeName(m_dataFolder.cacheFolder()).toStdString());

    buildSections();
    wireTransport();
    m_waveform = std::make_unique<WaveformController>(m_player, &m_session->scan(), m_waveformPanel);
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
    m_beatCommands = std::make_unique<BeatCommands>(*m_session, *m_waveform, m_actions, menuBar(), m_viewMenu, displayRow);
    m_markerEditor->attachTitleBar(m_titleBar);
    buildFileSection();
    buildExport();
    bindKeys();
    bindMenuAndDesktopActions();
    startUserBindings();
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
    connect(m_player, &Player::outputProblem, this, [this](const QString &text) {
        qWarning("loopdeck: %s", qPrintable(text));
        m_fileBrowser->showStatus(text);
    });
    connect(&m_session->scan(), &WaveformScan::damageFound, this, [this](double seconds) {
        m_fileBrowser->showStatus(tr("\u201C%1\u201D is damaged: %2 s of it cannot be decoded and play as silence")
                                      .arg(displayPath(fileNameOf(m_player->currentFile())))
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
    m_beatCommands.reset();
    m_markerEditor.reset();
    m_waveform.reset();
    m_effects.reset();
    m_practice.reset();
    m_session.reset();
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
    content.fileName = displayPath(fileNameOf(m_player->currentFile()));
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
