/*
 * Joins the speed, pitch and trainer panels to the session's tempo control and trainer. A panel's
 * request opens a menu, and the chosen value goes to the tempo control or the trainer depending on
 * which request came last. Showing, switching and hiding the trainer go through
 * showTrainerSection, which keeps the trainer's section, the toggle button, the menu item and the
 * height of the area in step. Starting a trainer also turns looping on, and both the loop button
 * and the loop control are set for that.
 */
#include "app/PracticeControls.h"

#include "app/PlayerSection.h"
#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "audio/widgets/TempoPanel.h"
#include "session/Session.h"
#include "trainer/widgets/TrainerPanel.h"
#include "ui/ColumnMenu.h"
#include "ui/StepButton.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace loopdeck {

// Session, section and area are kept by reference or pointer and must outlive this object. The
// area has to come with a layout, because the trainer panel is added to it, while the tempo area
// gets its layout here.
PracticeControls::PracticeControls(Session &session, PlayerSection &section, QWidget &area, QObject *parent)
    : QObject(parent)
    , m_player(session.player())
    , m_loop(session.loop())
    , m_section(section)
    , m_area(area)
    , m_tempo(&session.tempo())
    , m_trainer(&session.trainer())
{
    // The panels are children of the areas they sit in, so those widgets delete them and the
    // destructor here has nothing to do.
    m_tempoPanel = new TempoPanel(*m_tempo, section.tempoArea());
    auto *tempoRow = new QHBoxLayout(section.tempoArea());
    tempoRow->setContentsMargins(0, 0, 0, 0);
    tempoRow->addWidget(m_tempoPanel);

    m_trainerPanel = new TrainerPanel(*m_trainer, &area);
    area.layout()->addWidget(m_trainerPanel);
    m_trainerPanel->hide();
    area.setFixedHeight(kPlayerAreaHeight);

    // The speed and pitch menus serve the current value and the trainer's start
    // and end alike; the target says which.
    connect(m_tempoPanel, &TempoPanel::speedMenuRequested, this, [this](QWidget *below) {
        // Set before the popup opens: the menu's triggered signal carries only the value, so the
        // target is the one record of who asked.
        m_speedTarget = 0;
        m_tempoPanel->speedMenu()->popupBelow(below);
    });
    connect(m_tempoPanel, &TempoPanel::pitchMenuRequested, this, [this](QWidget *below) {
        m_pitchTarget = 0;
        m_tempoPanel->pitchMenu()->popupBelow(below);
    });
    connect(m_trainerPanel, &TrainerPanel::speedValueMenuRequested, this, [this](bool end, QWidget *below) {
        m_speedTarget = end ? 2 : 1;
        m_tempoPanel->speedMenu()->popupBelow(below);
    });
    connect(m_trainerPanel, &TrainerPanel::pitchValueMenuRequested, this, [this](bool end, QWidget *below) {
        m_pitchTarget = end ? 2 : 1;
        m_tempoPanel->pitchMenu()->popupBelow(below);
    });
    connect(m_tempoPanel->speedMenu(), &ColumnMenu::triggered, this, [this](const QVariant &v) {
        const int value = v.toInt();
        // Target 0 goes through the tempo control; 1 and 2 write the trainer's fields directly.
        // With target 2, choosing 75 stores 75 in speedEnd and the current speed is not set.
        if (m_speedTarget == 0)
            m_tempo->chooseSpeed(value);
        else
            (m_speedTarget == 1 ? m_trainer->speedStart : m_trainer->speedEnd).store(value);
        m_trainerPanel->refresh();
    });
    connect(m_tempoPanel->pitchMenu(), &ColumnMenu::triggered, this, [this](const QVariant &v) {
        const float value = float(v.toDouble());
        if (m_pitchTarget == 0)
            m_tempo->choosePitch(value);
        else
            (m_pitchTarget == 1 ? m_trainer->pitchStart : m_trainer->pitchEnd).store(value);
        m_trainerPanel->refresh();
    });

    // The on-buttons: mouse down turns looping on and marks the press; the
    // release (the toggle has already flipped) switches the trainer.
    connect(m_trainerPanel->speedActive(), &QAbstractButton::pressed, this, [this] {
        loopingOn();
        m_trainer->pressSpeed();
    });
    connect(m_trainerPanel->speedActive(), &QAbstractButton::clicked, this,
            [this](bool on) { m_trainer->releaseSpeed(on); });
    connect(m_trainerPanel->pitchActive(), &QAbstractButton::pressed, this, [this] {
        loopingOn();
        m_trainer->pressPitch();
    });
    connect(m_trainerPanel->pitchActive(), &QAbstractButton::clicked, this,
            [this](bool on) { m_trainer->releasePitch(on); });
    // A press released outside its button clicks nothing; it must not leave the
    // button marked as pressed for good (seen here before the button's own release).
    m_trainerPanel->speedActive()->installEventFilter(this);
    m_trainerPanel->pitchActive()->installEventFilter(this);
    connect(m_trainerPanel, &TrainerPanel::kindChosen, this, &PracticeControls::showTrainerSection);
    connect(m_trainerPanel, &TrainerPanel::resetRequested, this, [this] {
        loopingOn();
        m_trainer->reset(m_loop.start());
    });
    // The signal used is clicked, which setChecked does not send, so showTrainerSection can set
    // this button without calling itself again.
    connect(section.trainerButton(), &QAbstractButton::clicked, this, [this] { toggleTrainerArea(); });
}

PracticeControls::~PracticeControls() = default;

// In a normal click the order is pressSpeed or pressPitch on the press, endPresses here, then the
// matching release call from clicked. The base class result is returned so that the button still
// gets the event and finishes its click.
bool PracticeControls::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && (watched == m_trainerPanel->speedActive() || watched == m_trainerPanel->pitchActive()))
        m_trainer->endPresses();
    return QObject::eventFilter(watched, event);
}

// Setting the button sends toggled but not clicked, so the loop control is switched on directly
// and not left to a click handler.
void PracticeControls::loopingOn()
{
    m_section.loopButton()->setChecked(true);
    m_loop.setLooping(true);
    m_player.setPlaylistMode(false);
}

// Each call first returns to the hidden state with both trainers off and only then shows the new
// section, so going from speed to pitch leaves nothing of the first behind.
void PracticeControls::showTrainerSection(Trainer::Section section)
{
    // Both manual settings are applied again as they are, which stops any trainer.
    m_tempo->reapplyToggles();
    m_trainer->putOnButtonsUp();
    m_section.trainerButton()->setChecked(false);
    // Null until setTrainerAreaAction is called; the trainer works without the menu item.
    if (m_trainerAction)
        m_trainerAction->setChecked(section != Trainer::Section::None);
    m_trainerPanel->hide();
    m_trainer->setSection(section);
    if (section == Trainer::Section::None) {
        // On both paths the height is set before trainerAreaChanged goes out, so listeners measure
        // the new one: 56 hidden, 106 with a section.
        m_area.setFixedHeight(kPlayerAreaHeight);
        refresh();
        Q_EMIT trainerAreaChanged();
        return;
    }
    loopingOn();
    m_section.trainerButton()->setChecked(true);
    m_trainerPanel->showKind(section);
    m_trainerPanel->show();
    m_area.setFixedHeight(kPlayerAreaWithTrainer);
    refresh();
    Q_EMIT trainerAreaChanged();
}

void PracticeControls::toggleTrainerArea()
{
    // Asks the trainer and not the button, which has already flipped when a click leads here and
    // has not when the call comes from elsewhere.
    if (m_trainer->section() != Trainer::Section::None)
        showTrainerSection(Trainer::Section::None);
    else
        showTrainerSection(m_trainerPanel->selectedKind());
}

void PracticeControls::refresh()
{
    m_tempoPanel->refresh();
    m_trainerPanel->refresh();
}

// click() sends the same signals as the mouse and does nothing on a disabled button, so a key can
// do no more than a click could.
void PracticeControls::clickSpeedProcessing() { m_tempoPanel->speedToggle()->click(); }

void PracticeControls::clickPitchProcessing() { m_tempoPanel->pitchToggle()->click(); }

// Takes the same two steps as the panel's reset request: looping on first, then a restart from the
// loop's start. Without a section it changes nothing.
bool PracticeControls::restartTrainer()
{
    if (m_trainer->section() == Trainer::Section::None)
        return false;
    loopingOn();
    m_trainer->reset(m_loop.start());
    return true;
}

} // namespace loopdeck
