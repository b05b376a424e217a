// The main window's column of sections: hiding the effects and file sections,
// the waveform section's height, and the designed view.
#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "app/PracticeControls.h"
#include "audio/Player.h"
#include "ui/HintsWindow.h"
#include "ui/ScreenFit.h"
#include "waveform/widgets/WaveformController.h"

#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>

#include <algorithm>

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
    m_waveform->zoomLengthAction()->setChecked(true);
    m_waveform->simpleAction()->setChecked(false);
    m_waveform->invertAction()->setChecked(false);
}

} // namespace loopdeck
