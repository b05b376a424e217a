#pragma once

#include "markers/Asker.h"
#include "markers/MarkerNudge.h"

#include <QWidget>

namespace loopdeck {

class CaptionButton;
class ColumnMenu;
class GlyphButton;
class MarkerDocument;
class MarkerEditor;
class StepButton;
class WaveformController;

// The "Loop" and "Markers" tools of the player section: double, halve, move,
// split, divide, boundary markers and clear for the loop; insert, clear all,
// nudge and store for the markers. The step choices (move fraction, split count,
// nudge step) are kept in the settings through their texts.
//
// UI thread only.
class LoopTools : public QWidget
{
    Q_OBJECT

public:
    // `ask` answers the questions of split, divide, clear all and store; it is read
    // at each question, so the caller may replace it later.
    LoopTools(MarkerEditor &editor, MarkerDocument &doc, WaveformController &waveform, const Asker &ask,
              QWidget *parent = nullptr);

    NudgeMode nudgeMode() const { return m_nudgeMode; }
    void setNudgeMode(NudgeMode mode);
    // The milliseconds one nudge moves now (one column of the view in "1px" mode).
    int nudgeAmountMs() const;
    // The loop moves by its length divided by this (1 … 10); the caption follows.
    void setMoveLoopDivisor(int divisor);
    void setSplitCount(int count);

    // The controls, for the window's wiring and for tests.
    GlyphButton *halveButton() const { return m_halve; }
    GlyphButton *doubleButton() const { return m_double; }
    StepButton *moveLeftButton() const { return m_moveLeft; }
    StepButton *moveRightButton() const { return m_moveRight; }
    CaptionButton *moveCaption() const { return m_moveCaption; }
    GlyphButton *splitButton() const { return m_split; }
    CaptionButton *splitCaption() const { return m_splitCaption; }
    GlyphButton *divideButton() const { return m_divide; }
    GlyphButton *boundsButton() const { return m_bounds; }
    GlyphButton *clearLoopButton() const { return m_clearLoop; }
    GlyphButton *markerButton() const { return m_marker; }
    GlyphButton *clearMarkersButton() const { return m_clearMarkers; }
    StepButton *nudgeLeftButton() const { return m_nudgeLeft; }
    StepButton *nudgeRightButton() const { return m_nudgeRight; }
    CaptionButton *nudgeCaption() const { return m_nudgeCaption; }
    GlyphButton *storeButton() const { return m_store; }
    ColumnMenu *moveMenu() const { return m_moveMenu; }
    ColumnMenu *splitMenu() const { return m_splitMenu; }
    ColumnMenu *nudgeMenu() const { return m_nudgeMenu; }

private:
    void refreshCaptions();

    MarkerEditor &m_editor;
    MarkerDocument &m_doc;
    WaveformController &m_waveform;
    const Asker &m_ask;
    NudgeMode m_nudgeMode = NudgeMode::Ms20;

    GlyphButton *m_halve;
    GlyphButton *m_double;
    StepButton *m_moveLeft;
    CaptionButton *m_moveCaption;
    StepButton *m_moveRight;
    GlyphButton *m_split;
    CaptionButton *m_splitCaption;
    GlyphButton *m_divide;
    GlyphButton *m_bounds;
    GlyphButton *m_clearLoop;
    GlyphButton *m_marker;
    GlyphButton *m_clearMarkers;
    StepButton *m_nudgeLeft;
    CaptionButton *m_nudgeCaption;
    StepButton *m_nudgeRight;
    GlyphButton *m_store;
    ColumnMenu *m_moveMenu;
    ColumnMenu *m_splitMenu;
    ColumnMenu *m_nudgeMenu;
};

} // namespace loopdeck
