// The main window's column of sections: hiding the effects and file sections,
// the waveform section's height, and the designed view.
#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "app/PracticeControls.h"
#include "audio/Player.h"
#include "ui/HintsWindow.h"
#include "ui/SectionPanel.h"
#include "ui/Theme.h"
#include "ui/ScreenFit.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformPanel.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

void MainWindow::wireViewToggles()
{
    PlayerSection *s = m_playerSection;
    connect(s->effectsButton(), &QAbstractButton::clicked, this, [this] { setEffectsSectionShown(m_fxHidden); });
    connect(s->filesButton(), &QAbstractButton::clicked, this, [this] { setFileSectionShown(m_browserHidden); });
    connect(s->overviewButton(), &QAbstractButton::clicked, m_waveform.get(), &WaveformController::toggleOverview);
    // The button follows the overview however it is toggled (button, Z, menu).
    connect(m_waveform->overviewAction(), &QAction::toggled, s->overviewButton(), &QAbstractButton::setChecked);
    connect(s, &PlayerSection::resizeDragged, this,
            [this](int dy) { setWaveformSectionHeight(m_waveformHeight + dy); });
    // Without the file section the window has no slack: the trainer area's
    // height changes the window's.
    connect(m_practice.get(), &PracticeControls::trainerAreaChanged, this, [this] {
        if (m_browserHidden)
            arrangeSections();
    });
    s->effectsButton()->setChecked(true);
    s->filesButton()->setChecked(true);
}

void MainWindow::setEffectsSectionShown(bool shown)
{
    m_fxHidden = !shown;
    arrangeSections();
}

void MainWindow::setFileSectionShown(bool shown)
{
    m_browserHidden = !shown;
    arrangeSections();
}

void MainWindow::setWaveformSectionHeight(int height)
{
    const int clamped = std::clamp(height, kMinWaveformHeight, kMaxWaveformHeight);
    if (clamped == m_waveformHeight && m_waveformSection->height() == clamped)
        return;
    m_waveformHeight = clamped;
    arrangeSections();
}

void MainWindow::arrangeSections()
{
    // The file section's height is kept while it is hidden, so showing it again
    // grows the window by as much as hiding it took away.
    if (isVisible() && m_browserSection->isVisible() && m_browserSection->height() > 0)
        m_browserHeight = m_browserSection->height();
    setUpdatesEnabled(false);
    m_waveformSection->setFixedHeight(m_waveformHeight);
    m_fxSection->setVisible(!m_fxHidden);
    m_browserSection->setVisible(!m_browserHidden);
    // With the file section hidden, a song that ends stays at its end.
    m_player->setBrowserVisible(!m_browserHidden);

    const int fixedPart = m_waveformHeight + m_playerArea->minimumHeight() + (m_fxHidden ? 0 : kEffectsSectionHeight);
    const int chrome = menuBar()->sizeHint().height();
    centralWidget()->setMinimumHeight(fixedPart);
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    const int windowHeight = chrome + fixedPart + (m_browserHidden ? 0 : m_browserHeight);
    if (!isMaximized() && !isFullScreen())
        resize(width(), windowHeight);
    setMinimumHeight(chrome + fixedPart);
    if (m_browserHidden && !isMaximized() && !isFullScreen())
        setMaximumHeight(windowHeight);
    if (QLayout *column = centralWidget()->layout())
        column->activate();
    setUpdatesEnabled(true);

    m_fxAction->setChecked(!m_fxHidden);
    m_browserAction->setChecked(!m_browserHidden);
    m_playerSection->effectsButton()->setChecked(!m_fxHidden);
    m_playerSection->filesButton()->setChecked(!m_browserHidden);
}

void MainWindow::centreOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QMargins frame = screenfit::frameMarginsOf(*this);
        const QRect outer = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size().grownBy(frame),
                                                screen->availableGeometry());
        move(outer.topLeft());
    }
}

void MainWindow::fitIntoScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    const QMargins frame = screenfit::frameMarginsOf(*this);
    const QRect area = screenfit::availableAreaFor(screenfit::outerRectOf(*this));

    // Too tall for the screen: the waveform gives up height first, then the
    // file section (the window's stretching part).
    const int excess = height() - (area.height() - frame.top() - frame.bottom());
    if (excess > 0) {
        const int fromWaveform = std::min(excess, m_waveformHeight - kMinWaveformHeight);
        if (fromWaveform > 0) {
            m_waveformHeight -= fromWaveform;
            arrangeSections();
        }
        if (excess > fromWaveform && !m_browserHidden) {
            resize(width(), std::max(minimumHeight(), height() - (excess - fromWaveform)));
            m_browserHeight = std::max(0, m_browserHeight - (excess - fromWaveform));
        }
    }
    // A screen narrower than the designed width: the window takes what there is.
    const int room = area.width() - frame.left() - frame.right();
    if (width() > room) {
        setMinimumWidth(std::max(room, 0));
        resize(room, height());
    }
    screenfit::keepOnScreen(*this);
}

void MainWindow::restoreDefaultView()
{
    setWindowState(Qt::WindowNoState);
    setAlwaysOnTop(false);
    m_fxHidden = false;
    m_browserHidden = false;
    m_waveformHeight = kWaveformSectionHeight;
    m_browserHeight = kDefaultHeight - menuBar()->sizeHint().height() - kWaveformSectionHeight
        - m_playerArea->minimumHeight() - kEffectsSectionHeight;
    arrangeSections();
    setMinimumWidth(kDefaultWidth);
    resize(kDefaultWidth, kDefaultHeight);
    centreOnScreen();
    fitIntoScreen();
    m_hints->setGeometry(hintsHome());
    setHintsWindowShown(true);
    m_waveform->setShowZoomLength(true);
    m_waveform->setSimpleWaveform(false);
    m_waveform->setInvertSelection(false);
}

// ---------------------------------------------------------------- sections and menus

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
void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setStyleSheet(theme::menuBarStyleSheet());
    // Desktop conventions where they clash with no key of the player: Alt
    // letters open the menus, Ctrl+O opens a file, Ctrl+Q quits through the
    // same question as the close button.
    QMenu *file = bar->addMenu(u"&File"_s);
    QAction *open = addMenuItem(file, u"file.open"_s, u"&Open file"_s);
    open->setShortcut(QKeySequence::Open);
    m_beforeExit = file->addSeparator();
    // The player's settings of its own live in the File menu, above Exit.
    addMenuItem(file, u"settings.keys-and-controllers"_s, u"Keys and controllers\u2026"_s);
    file->addSeparator();
    m_fileMenu = file;
    QAction *exit = addMenuItem(file, u"app.quit"_s, u"E&xit"_s);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu *view = bar->addMenu(u"&View"_s);
    QAction *trainer = addMenuItem(view, u"view.trainer-area"_s, u"Speed/Pitch Trainer"_s);
    trainer->setCheckable(true);
    // The check mark follows the area, whoever shows or hides it.
    m_practice->setTrainerAreaAction(trainer);
    view->addSeparator();
    view->addActions(m_waveform->actions());
    view->addSeparator();
    m_fxAction = addMenuItem(view, u"view.effects-section"_s, u"FX section"_s);
    m_fxAction->setCheckable(true);
    m_fxAction->setChecked(true);
    m_browserAction = addMenuItem(view, u"view.file-section"_s, u"File section"_s);
    m_browserAction->setCheckable(true);
    m_browserAction->setChecked(true);
    view->addSeparator();
    m_alwaysOnTopAction = addMenuItem(view, u"view.always-on-top"_s, u"Always on top"_s);
    m_alwaysOnTopAction->setCheckable(true);
    addMenuItem(view, u"view.restore-default"_s, u"Restore default view"_s);
    view->addSeparator();
    addMenuItem(view, u"view.practice-history"_s, u"Practice history\u2026"_s);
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

} // namespace loopdeck
