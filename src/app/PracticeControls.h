#pragma once

#include "trainer/Trainer.h"

#include <QObject>


class QAction;
class QWidget;

namespace loopdeck {

class LoopControl;
class Player;
class PlayerSection;
class Session;
class TempoControl;
class TempoPanel;
class TrainerPanel;

// The widgets of speed, pitch, fine tune, RPM and the practice trainer (the
// session's controls), wired to the player section and the trainer area below
// it. The window hands it its keys and ticks.
class PracticeControls : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPlayerAreaHeight = 56;
    static constexpr int kPlayerAreaWithTrainer = 106;

    // Puts its controls into the player section and builds the trainer area;
    // `area` is the player area that grows while a trainer section is shown.
    PracticeControls(Session &session, PlayerSection &section, QWidget &area, QObject *parent = nullptr);
    ~PracticeControls() override;

    TempoControl &tempo() { return *m_tempo; }
    Trainer &trainer() { return *m_trainer; }
    TrainerPanel *trainerPanel() const { return m_trainerPanel; }
    TempoPanel *tempoPanel() const { return m_tempoPanel; }

    // Both trainers off (as before another file opens).
    void trainersOff() { m_trainer->putOnButtonsUp(); }
    // Shows the speed or pitch trainer's section, or none.
    void showTrainerSection(Trainer::Section section);
    // "Speed/Pitch Trainer": hides a shown section, else shows the selected kind.
    void toggleTrainerArea();
    // Every refresh tick: toggles mirror the flags, the trainer status follows.
    void refresh();

    // The "Speed/Pitch Trainer" view item, checked while the trainer area shows.
    void setTrainerAreaAction(QAction *action) { m_trainerAction = action; }

    // A full click of the speed or pitch processing button, as the T and P keys do.
    void clickSpeedProcessing();
    void clickPitchProcessing();
    // With a trainer section shown: looping on and the trainer starts over on
    // the loop. False when no section shows.
    bool restartTrainer();

Q_SIGNALS:
    // The trainer area was shown or hidden: the player area changed its height.
    void trainerAreaChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loopingOn();

    Player &m_player;
    LoopControl &m_loop;
    PlayerSection &m_section;
    QWidget &m_area;
    TempoControl *m_tempo;
    Trainer *m_trainer;
    TempoPanel *m_tempoPanel;
    TrainerPanel *m_trainerPanel;
    QAction *m_trainerAction = nullptr;
    int m_speedTarget = 0; // which value the speed menu sets: 0 current, 1 start, 2 end
    int m_pitchTarget = 0;
};

} // namespace loopdeck
