#pragma once

#include "trainer/Trainer.h"

#include "ui/ColumnMenu.h"

#include <QWidget>

#include <functional>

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

    GlyphButton *speedActive() const { return m_speed.active; }
    GlyphButton *pitchActive() const { return m_pitch.active; }
    GlyphButton *speedKind() const { return m_speedKind; }
    GlyphButton *pitchKind() const { return m_pitchKind; }
    CaptionButton *speedStart() const { return m_speed.start; }
    CaptionButton *speedEnd() const { return m_speed.end; }
    CaptionButton *pitchStart() const { return m_pitch.start; }
    CaptionButton *pitchEnd() const { return m_pitch.end; }
    ColumnMenu *countMenu() const { return m_countMenu; }
    ColumnMenu *speedModeMenu() const { return m_speedModeMenu; }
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
    // The texts of one trainer's controls; both trainers have the same layout.
    struct SectionTexts
    {
        QString active, start, end, step, mode;
        QString startUp, startDown, endUp, endDown, stepUp, stepDown, swap;
        QString startLabel, startLabelHint, endLabel, endLabelHint, stepLabelHint, countLabelHint, modeLabelHint;
        int valueWidth = 40;
    };
    struct SectionControls
    {
        GlyphButton *active = nullptr;
        CaptionButton *start = nullptr, *end = nullptr, *step = nullptr, *count = nullptr, *mode = nullptr;
        StepButton *startUp = nullptr, *startDown = nullptr, *endUp = nullptr, *endDown = nullptr;
        StepButton *stepUp = nullptr, *stepDown = nullptr;
        QLabel *swap = nullptr;
    };
    // The adaptive speed trainer's choices in the speed mode menu.
    void markAdaptiveChoices(QList<ColumnMenu::Item> &items) const;
    void chooseAdaptive(int value);
    QWidget *buildSection(const SectionTexts &texts, SectionControls &controls);
    void wireSection(SectionControls &c, ColumnMenu *stepMenu, ColumnMenu *modeMenu,
                     const std::function<void(int which, int delta)> &bump,
                     void (TrainerPanel::*valueMenu)(bool, QWidget *));
    QWidget *buildStatusBox();

    Trainer &m_trainer;
    GlyphButton *m_speedKind;
    GlyphButton *m_pitchKind;
    QStackedWidget *m_sections;
    SectionControls m_speed;
    SectionControls m_pitch;
    QLabel *m_current = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_reset = nullptr;
    ColumnMenu *m_countMenu;
    ColumnMenu *m_speedStepMenu;
    ColumnMenu *m_pitchStepMenu;
    ColumnMenu *m_speedModeMenu;
    ColumnMenu *m_pitchModeMenu;
};

// The status box's text colour: dark while the shown trainer runs, grey while it
// is off (the box is light).
QColor statusColour(const Trainer::Status &status);

} // namespace loopdeck
