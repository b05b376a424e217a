#pragma once

#include "trainer/Trainer.h"

#include <QWidget>

class QLabel;
class QStackedWidget;

namespace loopdeck {

class CaptionButton;
class ColumnMenu;
class GlyphButton;
class StepButton;

// The trainer area under the player: the mode selector, the speed or the pitch
// trainer's controls, and the status box.
class TrainerPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 50;

    explicit TrainerPanel(Trainer &trainer, QWidget *parent = nullptr);

    // Captions and labels follow the trainer's values (also on every refresh tick).
    void refresh();

    GlyphButton *speedActive() const { return m_speedActive; }
    GlyphButton *pitchActive() const { return m_pitchActive; }
    GlyphButton *speedKind() const { return m_speedKind; }
    GlyphButton *pitchKind() const { return m_pitchKind; }
    CaptionButton *speedStart() const { return m_speedStart; }
    CaptionButton *speedEnd() const { return m_speedEnd; }
    CaptionButton *pitchStart() const { return m_pitchStart; }
    CaptionButton *pitchEnd() const { return m_pitchEnd; }
    ColumnMenu *countMenu() const { return m_countMenu; }
    QLabel *resetLabel() const { return m_reset; }

    // The kind selected with the mode selector (what "Speed/Pitch Trainer" shows).
    Trainer::Section selectedKind() const;
    // Shows the controls of a kind (the area itself is shown by the window).
    void showKind(Trainer::Section kind);

Q_SIGNALS:
    // The start or end value of a trainer is to be chosen from the speed or pitch
    // menu, opened below the given button.
    void speedValueMenuRequested(bool end, QWidget *below);
    void pitchValueMenuRequested(bool end, QWidget *below);
    void kindChosen(Trainer::Section kind);
    void resetRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildSpeedSection();
    QWidget *buildPitchSection();
    QWidget *buildStatusBox();

    Trainer &m_trainer;
    GlyphButton *m_speedKind;
    GlyphButton *m_pitchKind;
    QStackedWidget *m_sections;
    GlyphButton *m_speedActive = nullptr;
    GlyphButton *m_pitchActive = nullptr;
    CaptionButton *m_speedStart = nullptr, *m_speedEnd = nullptr, *m_speedStep = nullptr, *m_speedCount = nullptr,
                  *m_speedMode = nullptr;
    CaptionButton *m_pitchStart = nullptr, *m_pitchEnd = nullptr, *m_pitchStep = nullptr, *m_pitchCount = nullptr,
                  *m_pitchMode = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_reset = nullptr;
    QLabel *m_speedSwap = nullptr;
    QLabel *m_pitchSwap = nullptr;
    ColumnMenu *m_countMenu;
    ColumnMenu *m_speedStepMenu;
    ColumnMenu *m_pitchStepMenu;
    ColumnMenu *m_speedModeMenu;
    ColumnMenu *m_pitchModeMenu;
};

} // namespace loopdeck
