// The main window's part in keeping the settings: what is saved at close and how
// a saved record is put into effect at start-up.
#include "app/MainWindow.h"
#include "app/PracticeControls.h"
#include "markers/LoopOperations.h"
#include "waveform/tools/LoopTools.h"
#include "waveform/tools/MarkerEditor.h"
#include "trainer/Trainer.h"
#include "trainer/widgets/TrainerPanel.h"
#include "ui/HintsWindow.h"
#include "ui/ShortcutsWindow.h"
#include "waveform/widgets/WaveformController.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

Trainer::AtEnd atEndOf(const QString &word, Trainer::AtEnd fallback)
{
    for (Trainer::AtEnd mode : {Trainer::AtEnd::Continue, Trainer::AtEnd::Reverse, Trainer::AtEnd::Restart})
        if (word.compare(Trainer::atEndWord(mode), Qt::CaseInsensitive) == 0)
            return mode;
    return fallback;
}

// A saved position is used only when the window's title would be on a screen;
// a screen that has gone since leaves the window centred.
bool reachable(const QRect &frame)
{
    const QRect titleStrip(frame.topLeft(), QSize(frame.width(), 30));
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(titleStrip))
            return true;
    return false;
}

// The largest size a window can usefully have: the screens' combined area.
QSize roomOnScreens()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableVirtualGeometry().size();
    return {4096, 4096};
}

} // namespace

AppSettings MainWindow::currentSettings() const
{
    AppSettings s = m_settings;
    s.browserHidden = m_browserHidden;
    s.fxHidden = m_fxHidden;
    s.maximized = isMaximized();
    s.left = x();
    s.top = y();
    s.width = width();
    s.height = height();
    s.alwaysOnTop = m_alwaysOnTopAction->isChecked();
    s.plainWaveform = m_waveform->simpleAction()->isChecked();
    s.invert = m_waveform->invertAction()->isChecked();
    s.zoomInfo = m_waveform->zoomLengthAction()->isChecked();
    s.overview = m_waveform->overviewVisible();
    s.oneClick = m_markerEditor->oneClickLoopSelection();
    s.waveformHeight = m_waveformHeight;
    s.showHints = m_hintsAction->isChecked();
    const QRect hints = m_hints->geometry();
    s.hintLeft = hints.x();
    s.hintTop = hints.y();
    s.hintWidth = hints.width();
    s.hintHeight = hints.height();
    // A card never opened in a first run is saved where it would have opened.
    const QPoint help = m_centreShortcuts ? centredShortcutsPos() : m_shortcuts->pos();
    s.helpLeft = help.x();
    s.helpTop = help.y();

    s.nudgeMode = nudgeModeText(m_loopTools->nudgeMode());
    s.moveTag = m_markerEditor->loops().moveLoopDivisor();
    s.moveMode = LoopOperations::moveCaption(s.moveTag);
    s.split = m_markerEditor->loops().splitCount();

    const Trainer &t = m_practice->trainer();
    s.startPitch = t.pitchStart.load();
    s.endPitch = t.pitchEnd.load();
    s.stepPitch = t.pitchStep.load();
    s.repeatPitch = t.pitchCount.load();
    s.pitchTrainerMode = Trainer::atEndWord(t.pitchAtEnd.load());
    s.startTempo = t.speedStart.load() + 100;
    s.endTempo = t.speedEnd.load() + 100;
    s.stepTempo = t.speedStep.load();
    s.repeatTempo = t.speedCount.load();
    s.tempoTrainerMode = Trainer::atEndWord(t.speedAtEnd.load());
    const Trainer::Section kind = m_practice->trainerPanel()->selectedKind();
    s.speedTrainer = kind == Trainer::Section::Speed;
    s.pitchTrainer = kind == Trainer::Section::Pitch;
    s.showTrainer = t.section() != Trainer::Section::None;
    exportSettingsInto(s);
    return s;
}

void MainWindow::applySettings(const AppSettings &s)
{
    setAlwaysOnTop(s.alwaysOnTop);
    m_browserHidden = s.browserHidden;
    m_fxHidden = s.fxHidden;
    m_waveformHeight = std::clamp(s.waveformHeight, kMinWaveformHeight, kMaxWaveformHeight);
    arrangeSections();

    if (s.maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        // A place saved on a bigger or another screen is pulled back onto the
        // screen by fitIntoScreen() once everything is applied.
        resize(std::max(s.width, kDefaultWidth), std::max(s.height, 200));
        move(s.left, s.top);
    }

    m_waveform->setSimpleWaveform(s.plainWaveform);
    m_waveform->setShowZoomLength(s.zoomInfo);
    m_waveform->setInvertSelection(s.invert);
    m_markerEditor->setOneClickLoopSelection(s.oneClick);
    if (s.overview != m_waveform->overviewVisible())
        m_waveform->toggleOverview();

    if (const auto mode = nudgeModeFromText(s.nudgeMode))
        m_loopTools->setNudgeMode(*mode);
    m_loopTools->setMoveLoopDivisor(s.moveTag);
    m_loopTools->setSplitCount(s.split);

    // Trainer values within the limits their buttons keep.
    Trainer &t = m_practice->trainer();
    {
        const Trainer::Edit edit(t); // a loop restart sees all of them or none
        t.pitchStart.store(float(std::clamp(s.startPitch, -12.0, 12.0)));
        t.pitchEnd.store(float(std::clamp(s.endPitch, -12.0, 12.0)));
        t.pitchStep.store(std::clamp(s.stepPitch, 0, 12));
        t.pitchCount.store(std::clamp(s.repeatPitch, 1, 20));
        t.pitchAtEnd.store(atEndOf(s.pitchTrainerMode, t.pitchAtEnd.load()));
        t.speedStart.store(std::clamp(s.startTempo - 100, -50, 100));
        t.speedEnd.store(std::clamp(s.endTempo - 100, -50, 100));
        t.speedStep.store(std::clamp(s.stepTempo, 0, 50));
        t.speedCount.store(std::clamp(s.repeatTempo, 1, 20));
        t.speedAtEnd.store(atEndOf(s.tempoTrainerMode, t.speedAtEnd.load()));
    }
    const Trainer::Section kind = s.pitchTrainer && !s.speedTrainer ? Trainer::Section::Pitch : Trainer::Section::Speed;
    m_practice->trainerPanel()->showKind(kind);
    m_practice->showTrainerSection(s.showTrainer ? kind : Trainer::Section::None);

    applyExportSettings(s);
    placeHelpWindows(s);
}

void MainWindow::placeHelpWindows(const AppSettings &s)
{
    // The size stays within the screens and the window's minimum; a place no
    // screen shows any more gives the first start's place.
    const QSize room = roomOnScreens();
    QRect hints(s.hintLeft, s.hintTop,
                std::clamp(s.hintWidth, HintsWindow::kMinWidth, std::max(room.width(), HintsWindow::kMinWidth)),
                std::clamp(s.hintHeight, HintsWindow::kMinHeight, std::max(room.height(), HintsWindow::kMinHeight)));
    m_hintsGoHome = !reachable(hints);
    m_hints->setGeometry(hints);
    m_hintsAction->setChecked(s.showHints);

    const QRect help(QPoint(s.helpLeft, s.helpTop), m_shortcuts->frameGeometry().size());
    m_centreShortcuts = !reachable(help);
    if (!m_centreShortcuts)
        m_shortcuts->move(help.topLeft());
}

void MainWindow::setAlwaysOnTop(bool on)
{
    m_alwaysOnTopAction->setChecked(on);
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        show(); // changing the flags hides the window
        keepHelpWindowsAbove();
    }
}

} // namespace loopdeck
