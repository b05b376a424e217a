#pragma once

#include "ui/GlyphButton.h"

#include <QElapsedTimer>
#include <QWidget>

class QMouseEvent;

namespace loopdeck {

// The player section under the waveform: the transport, the looping switch, and
// the places of the level display and of the speed, pitch and loop tools.
class PlayerSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 56;

    explicit PlayerSection(QWidget *parent = nullptr);

    GlyphButton *openButton() const { return m_open; }
    GlyphButton *playButton() const { return m_play; }
    GlyphButton *pauseButton() const { return m_pause; }
    GlyphButton *stopButton() const { return m_stop; }
    GlyphButton *loopButton() const { return m_loop; }
    GlyphButton *trainerButton() const { return m_trainer; }
    GlyphButton *overviewButton() const { return m_overview; }
    GlyphButton *effectsButton() const { return m_effects; }
    GlyphButton *filesButton() const { return m_files; }

    // While true (a file is open) the top edge resizes the waveform section above.
    void setResizable(bool on);

    // Where the level meters and the spectrum go (beside the transport), the speed
    // and pitch tools, and the loop tools.
    QWidget *displayArea() const { return m_displayArea; }
    QWidget *tempoArea() const { return m_tempoArea; }
    QWidget *loopToolsArea() const { return m_loopToolsArea; }

Q_SIGNALS:
    // Dragging the top edge: the vertical distance from the press, at most every
    // 100 ms; then the drag's end.
    void resizeDragged(int dy);
    void resizeFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    GlyphButton *m_open;
    GlyphButton *m_play;
    GlyphButton *m_pause;
    GlyphButton *m_stop;
    GlyphButton *m_loop;
    GlyphButton *m_trainer;
    GlyphButton *m_overview;
    GlyphButton *m_effects;
    GlyphButton *m_files;
    bool m_resizable = false;
    bool m_dragging = false;
    int m_pressY = 0;
    QElapsedTimer m_dragClock;
    QWidget *m_displayArea;
    QWidget *m_tempoArea;
    QWidget *m_loopToolsArea;
};

} // namespace loopdeck
