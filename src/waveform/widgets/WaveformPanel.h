#pragma once

#include <QWidget>

namespace loopdeck {

class OverviewStrip;
class TitleBar;
class WaveformView;

// The waveform section's panel: the title bar, the main view and the overview strip
// in one column, with a frame left and right of them. A press on that frame jumps
// to the first or last byte of the visible window.
class WaveformPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSideFrame = 22;

    // Takes the title bar and the view as its children.
    WaveformPanel(TitleBar *titleBar, WaveformView *view, QWidget *parent = nullptr);

    TitleBar *titleBar() const { return m_titleBar; }
    WaveformView *view() const { return m_view; }
    OverviewStrip *overview() const { return m_overview; }

Q_SIGNALS:
    // A press on the frame beside the view (x in panel coordinates).
    void frameClicked(int x, int panelWidth);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    TitleBar *m_titleBar;
    WaveformView *m_view;
    OverviewStrip *m_overview;
};

} // namespace loopdeck
