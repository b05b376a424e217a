#pragma once

#include "audio/engine/DecodeStream.h"
#include "common/DataFolder.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/ZoomNavigator.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace loopdeck {

class MarkerCollection;
class Player;
class ScanThread;
class WaveformPanel;

// The waveform of the open file: starts and guards the background scan, keeps the
// peaks and the visible window, composes the view and the overview on every
// refresh tick, and turns the overview's and the view's mouse into window changes
// and seeks. The main window creates one and calls it from the
// open pipeline's steps, its refresh tick and its keys.
//
// UI thread only; the scanners' results arrive through queued signals.
class WaveformController : public QObject
{
    Q_OBJECT

public:
    using StreamFactory = std::function<std::unique_ptr<audio::DecodeStream>(const QString &path)>;

    WaveformController(Player *player, DataFolder dataFolder, WaveformPanel *panel, QObject *parent = nullptr);
    // Cancels every scanner still running and waits for it (one block at most).
    ~WaveformController() override;

    // How the scanner opens its own decode stream (the player's decoder by default).
    void setStreamFactory(StreamFactory factory) { m_streamFactory = std::move(factory); }

    // Steps of an open, in the order the open pipeline runs them.
    void cancelScan();  // before anything changes
    void resetView();   // the new file's length is known; the peaks are emptied
    void startScan();   // the streams exist
    // The window is closing: a scan that ends now is ignored.
    void setClosing();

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
    // Q held down: no marker lines, tags or loop lines.
    void setHideMarkers(bool hide) { m_overlay.hideMarkers = hide; }
    bool hideMarkers() const { return m_overlay.hideMarkers; }

    const WaveformViewModel &model() const { return m_model; }
    const WaveformRenderer &renderer() const { return m_renderer; }
    const ZoomNavigator &navigator() const { return m_navigator; }
    bool waveBuilding() const;
    // Scanners not yet finished, the current one and cancelled or stale ones.
    int liveScanners() const { return int(m_liveScanners.size()); }
    bool overviewVisible() const;
    QString cachePath() const;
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
    // The scan found parts of the open file that cannot be decoded; they play
    // as silence of their length.
    void damageFound(double seconds);
    // F5 dropped the cache record: the file must be opened again to be scanned.
    void reopenRequested(const QString &path);

private:
    void scanFinished(ScanThread *thread);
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
    DataFolder m_dataFolder;
    WaveformPanel *m_panel;
    StreamFactory m_streamFactory;

    WaveformViewModel m_model;
    WaveformRenderer m_renderer;
    ZoomNavigator m_navigator{m_model};
    QElapsedTimer m_clock;
    // The frames on screen, kept while nothing plays to skip repainting them again.
    QImage m_shownWave;
    QImage m_shownOverview;

    ScanThread *m_scanThread = nullptr;    // the scanner whose result counts
    std::vector<ScanThread *> m_liveScanners; // every scanner not yet finished
    bool m_closing = false;
    // Counts opens (and the close); a scanner writes its cache record only while
    // the count is the one it started under.
    std::shared_ptr<std::atomic<std::uint64_t>> m_openGeneration = std::make_shared<std::atomic<std::uint64_t>>(0);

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
