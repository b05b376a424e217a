#pragma once

#include <QWidget>

class QLabel;

namespace loopdeck {

class CaptionButton;
class ColumnMenu;
class GlyphButton;
class Knob;
class StepButton;
class TempoControl;

// The speed, pitch, fine-tune and RPM controls of the player section.
class TempoPanel : public QWidget
{
    Q_OBJECT

public:
    TempoPanel(TempoControl &tempo, QWidget *parent = nullptr);

    GlyphButton *speedToggle() const { return m_speedToggle; }
    GlyphButton *pitchToggle() const { return m_pitchToggle; }
    StepButton *speedUp() const { return m_speedUp; }
    StepButton *speedDown() const { return m_speedDown; }
    StepButton *pitchUp() const { return m_pitchUp; }
    StepButton *pitchDown() const { return m_pitchDown; }
    CaptionButton *speedCaption() const { return m_speedCaption; }
    CaptionButton *pitchCaption() const { return m_pitchCaption; }
    CaptionButton *qualityCaption() const { return m_qualityCaption; }
    ColumnMenu *qualityMenu() const { return m_qualityMenu; }
    Knob *rpmKnob() const { return m_rpmKnob; }
    QLabel *rpmLabel() const { return m_rpmLabel; }

    // Opens the speed or pitch menu below a button; the caller says what a choice sets.
    ColumnMenu *speedMenu() const { return m_speedMenu; }
    ColumnMenu *pitchMenu() const { return m_pitchMenu; }

    // Captions and toggles follow the values (the refresh tick calls this too).
    void refresh();

Q_SIGNALS:
    void speedMenuRequested(QWidget *below);
    void pitchMenuRequested(QWidget *below);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TempoControl &m_tempo;
    GlyphButton *m_speedToggle;
    CaptionButton *m_speedCaption;
    StepButton *m_speedUp;
    StepButton *m_speedDown;
    GlyphButton *m_pitchToggle;
    CaptionButton *m_pitchCaption;
    StepButton *m_pitchUp;
    StepButton *m_pitchDown;
    CaptionButton *m_fineCaption;
    StepButton *m_fineUp;
    StepButton *m_fineDown;
    Knob *m_rpmKnob;
    QLabel *m_rpmLabel;
    GlyphButton *m_rpmToggle;
    ColumnMenu *m_speedMenu;
    ColumnMenu *m_pitchMenu;
    ColumnMenu *m_fineMenu;
    CaptionButton *m_qualityCaption;
    ColumnMenu *m_qualityMenu;
};

} // namespace loopdeck
