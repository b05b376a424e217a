#pragma once

#include "waveform/WaveformViewModel.h"
#include "waveform/ZoomNavigator.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <memory>

class QAction;

namespace loopdeck {

class MarkerCollection;
class PeakStore;
class Player;
class WaveformPanel;
class WaveformScan;

// The waveform of the open file: shows what the session's scan finds (its
// progress while it runs, its peaks once it ends), keeps the visible window,
// composes the view and the overview on every refresh tick, and turns the
// overview's and the view's mouse into window changes and seeks. The main
// window creates one and calls it from the open pipeline's installed step,
// its refresh tick and its keys.
//
// UI thread only.
class WaveformController : public QObject
{
    Q_OBJECT

public:
    // The scan's owner keeps it alive for as long as this.
    WaveformController(Player *player, WaveformScan *scan, WaveformPanel *panel, QObject *parent = nullptr);
    ~WaveformController() override;

    // The new file's length is known (the open's installed step): the peaks are emptied.
    void resetView();

    // One refresh tick (after the title bar).
    void composeFrame();

    // Commands (menu items and keys).
    void rebuildWaveform();
    void toggleOverview();
    void zoomOutFull();
    // Shows frames start … end (clamped to the file) in the main view.
    void setWindow(std::int64_t start, std::int64_t end);
    void setSimpleWaveform(bool on);
    void setInvertSelection(bool on);
    bool invertSelection() const { return m_overlay.invertSelection; }
    void setShowZoomLength(bool on);

    // The markers drawn over the waveform (their count also steers the loop
    // highlight), and whether the loop was made by dragging across regions.
    void setMarkers(const MarkerCollection *markers) { m_markers = markers; }
    void setForceLoopHighlight(bool on) { m_overlay.forceLoopHighlight = on; }
    bool forceLoopHighlight() const { return m_overlay.forceLoopHighlight; }
    // The region under the mouse in the tag strip, lit over the waveform.
    void setHoverRegion(bool on, std::int64_t start, std::int64_t end)
    {
        m_overlay.hover = on;
        m_overlay.hoverStart = start;
        m_overlay.hoverEnd = end;
    }
    // "One click loop selection area" ticked: a faint line marks the tag strip.
    void setOneClickStrip(bool on) { m_overlay.stripLine = on; }
    // The beat grid drawn under the markers (it must outlive its use); null: none.
    void setBeatGrid(const beats::BeatGrid *grid) { m_overlay.grid = grid; }
    // Q held down: no marker lines, tags or loop lines.
    void setHideMarkers(bool hide) { m_overlay.hideMarkers = hide; }
    bool hideMarkers() const { return m_overlay.hideMarkers; }

    const WaveformViewModel &model() const { return m_model; }
    const WaveformRenderer &renderer() const { return m_renderer; }
    const ZoomNavigator &navigator() const { return m_navigator; }
    bool waveBuilding() const;
    bool overviewVisible() const;
    QString zoomLabel() const;
    // The View menu's items. A click on one gives its command through the
    // route: by default the controller runs it itself; the window sends it
    // through its action registry, to the same handler its key runs. The
    // checks follow the commands (setSimpleWaveform() and the rest), however
    // they are given.
    QList<QAction *> actions() const;
    void setItemRoute(std::function<void(QAction *item)> route);
    // What a click on the item does without a route of its own.
    void runItem(QAction *item);
    // The items, for the window's route and the buttons that mirror their checks.
    QAction *rebuildAction() const { return m_rebuildAction; }
    QAction *overviewAction() const { return m_overviewAction; }
    QAction *simpleAction() const { return m_simpleAction; }
    QAction *invertAction() const { return m_invertAction; }
    QAction *zoomLengthAction() const { return m_zoomLengthAction; }

Q_SIGNALS:
    // A scan or cache load of the current file completed and its peaks are shown.
    void peaksReady();
    // F5 dropped the cache record: the file must be opened again to be scanned.
    void reopenRequested(const QString &path);

private:
    void scanFinished(std::shared_ptr<const PeakStore> peaks, bool fromCache);
    void layoutChanged();
    void updateZoomRect();
    void seek(std::int64_t bytePosition);
    void overviewPressed(int x, Qt::MouseButton button);
    void overviewMoved(int x);
    void overviewReleased(int x, Qt::MouseButton button);
    void overviewDoubleClicked(int x, Qt::MouseButton button);
    void frameClicked(int x, int panelWidth);
    std::int64_t playPosition() const;
    audio::DecodeStream *scanStream() const;
    void forgetShownFrames();

    Player *m_player;
    WaveformScan *m_scan;
    WaveformPanel *m_panel;

    WaveformViewModel m_model;
    WaveformRenderer m_renderer;
    ZoomNavigator m_navigator{m_model};
    QElapsedTimer m_clock;
    // The frames on screen, kept while nothing plays to skip repainting them again.
    QImage m_shownWave;
    QImage m_shownOverview;

    std::int64_t m_savedViewStart = 0;
    std::int64_t m_savedViewEnd = -1;
    const MarkerCollection *m_markers = nullptr;
    // What the commands and the mouse set to be drawn over the waveform (loop
    // highlight, hover, strip line, hidden markers, inverted selection); each
    // tick adds the positions and the markers.
    FrameInputs m_overlay;
    bool m_showZoomLength = true;

    QAction *m_rebuildAction = nullptr;
    QAction *m_overviewAction = nullptr;
    QAction *m_simpleAction = nullptr;
    QAction *m_invertAction = nullptr;
    QAction *m_zoomLengthAction = nullptr;
    std::function<void(QAction *)> m_route;
};

} // namespace loopdeck
