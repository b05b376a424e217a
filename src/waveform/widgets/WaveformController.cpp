/*
 * Ties the player, the scan, the view model, the renderer and the panel's widgets together.
 * Commands and mouse events change the model's window or the overlay settings, and mark the
 * picture for redrawing where that is needed; composeFrame() then gathers the player's positions
 * and the settings on a tick and lets the renderer draw. The widgets show the renderer's own
 * images, so drawing and repainting happen on one thread. Window ends are frame numbers, while
 * play positions, loop points and seeks are bytes of 16-bit samples, hence the factor 2 * channels
 * between them. A change of window is followed by buildView(), which brings the model's columns in
 * line with it.
 */
#include "waveform/widgets/WaveformController.h"

#include "audio/Player.h"
#include "common/TimeFormat.h"
#include "markers/MarkerCollection.h"
#include "waveform/WaveformScan.h"
#include "waveform/widgets/OverviewStrip.h"
#include "waveform/widgets/WaveformPanel.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QStyleHints>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Whether `frame` is the frame on screen, `shown`; if not, it becomes it.
bool sameAsShown(const QImage &frame, QImage &shown)
{
    // Compares the pixels, not the objects. A null `shown` never equals a drawn frame, which is
    // how forgetShownFrames() forces the next repaint.
    if (frame == shown)
        return true;
    // A deep copy, since the renderer goes on drawing into `frame`: a shared one would make its
    // next write detach and reallocate the buffer.
    shown = frame.copy();
    return false;
}

} // namespace

// Player, scan and panel are kept as plain pointers and have to outlive the controller. The
// actions are its children and go with it.
WaveformController::WaveformController(Player *player, WaveformScan *scan, WaveformPanel *panel, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_scan(scan)
    , m_panel(panel)
{
    m_clock.start();
    WaveformView *view = panel->view();
    OverviewStrip *overview = panel->overview();
    // The widgets get the addresses of the renderer's images. A resize assigns new images to the
    // same members, so these addresses stay good.
    view->setPicture(&m_renderer.waveBuffer());
    overview->setPicture(&m_renderer.overviewFrame());

    connect(view, &WaveformView::resized, this, &WaveformController::layoutChanged);
    connect(overview, &OverviewStrip::pressed, this, &WaveformController::overviewPressed);
    connect(overview, &OverviewStrip::moved, this, &WaveformController::overviewMoved);
    connect(overview, &OverviewStrip::released, this, &WaveformController::overviewReleased);
    connect(overview, &OverviewStrip::doubleClicked, this, &WaveformController::overviewDoubleClicked);
    connect(panel, &WaveformPanel::frameClicked, this, &WaveformController::frameClicked);
    connect(scan, &WaveformScan::finished, this, &WaveformController::scanFinished);

    auto action = [this](const QString &caption, bool checkable, bool checked) {
        auto *a = new QAction(caption, this);
        a->setCheckable(checkable);
        a->setChecked(checked);
        return a;
    };
    // The window's key table names the keys in the captions and runs them.
    m_rebuildAction = action(u"Rebuild waveform"_s, false, false);
    m_overviewAction = action(u"Waveform overview (zoom)"_s, true, false);
    m_simpleAction = action(u"Simple waveform"_s, true, false);
    m_invertAction = action(u"Invert selection colors"_s, true, false);
    // Starts checked to match m_showZoomLength, which starts true. The other checkable items start
    // unchecked, like the states they stand for.
    m_zoomLengthAction = action(u"Always show zoom length"_s, true, true);
    // A click gives the item's command as a key would: the check is the
    // command's to set, not the click's.
    m_route = [this](QAction *item) { runItem(item); };
    for (QAction *item : actions()) {
        // Qt has flipped the check before triggered() arrives, so it is flipped back here, with
        // signals blocked, and the command flips it for good. Without this a click on the overview
        // item would be undone by toggleOverview(), which inverts whatever check it finds. m_route
        // is read at the click, so a route set later applies too.
        connect(item, &QAction::triggered, this, [this, item] {
            if (item->isCheckable()) {
                const QSignalBlocker quiet(item);
                item->setChecked(!item->isChecked());
            }
            m_route(item);
        });
    }
    // The right button on the view inserts markers; the window's View menu
    // carries these items.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    overview->addActions(actions());

    // Comes last because it needs the widgets and the renderer: it gives the renderer, the model
    // and the scan their first sizes.
    layoutChanged();
}

WaveformController::~WaveformController() = default;

void WaveformController::setItemRoute(std::function<void(QAction *)> route)
{
    // An empty function restores the default, since calling an empty std::function would throw.
    m_route = route ? std::move(route) : [this](QAction *item) { runItem(item); };
}

void WaveformController::runItem(QAction *item)
{
    // The new value is the opposite of the state in the renderer, the overlay or the flag, not of
    // the item's check. The setters then bring the check in line.
    if (item == m_rebuildAction)
        rebuildWaveform();
    else if (item == m_overviewAction)
        toggleOverview();
    else if (item == m_simpleAction)
        setSimpleWaveform(!m_renderer.simple());
    else if (item == m_invertAction)
        setInvertSelection(!m_overlay.invertSelection);
    else if (item == m_zoomLengthAction)
        setShowZoomLength(!m_showZoomLength);
}

QList<QAction *> WaveformController::actions() const
{
    return {m_rebuildAction, m_overviewAction, m_simpleAction, m_invertAction, m_zoomLengthAction};
}

audio::DecodeStream *WaveformController::scanStream() const
{
    return m_player->scanStream();
}

std::int64_t WaveformController::playPosition() const
{
    const audio::TempoStream *stream = m_player->playStream();
    return stream ? stream->position() : 0;
}

bool WaveformController::waveBuilding() const
{
    return m_scan->building();
}

bool WaveformController::overviewVisible() const
{
    // The item's check is itself the record of whether the strip is shown; toggleOverview() sets
    // the widget from it.
    return m_overviewAction->isChecked();
}

// ---------------------------------------------------------------- the file and its peaks

void WaveformController::resetView()
{
    const audio::ChannelInfo info = m_player->channelInfo();
    // The model learns the length first, because the saved window is read back from it. Opening
    // the overview before any zoom thus restores the whole file.
    m_model.setFile(m_player->frameCount(), info.channels);
    m_savedViewStart = 0;
    m_savedViewEnd = m_model.viewEnd();
    m_renderer.clear();
    m_renderer.clearOverview();
    updateZoomRect();
    forgetShownFrames();
    // Repainted directly, as composeFrame() draws nothing while there is no play or scan stream.
    m_panel->view()->update();
    m_panel->overview()->update();
}

void WaveformController::scanFinished(std::shared_ptr<const PeakStore> peaks, bool fromCache)
{
    if (!peaks || peaks->empty()) {
        m_model.setWaveDirty(true); // the progressive picture goes; the view stays empty
        return;
    }
    m_model.setPeaks(std::move(peaks));
    // A scan has written the cache record already (on its own thread).
    if (fromCache) {
        // Peaks from the cache open on the whole file. After a real scan the window stays where
        // the user put it, and renderOverview() below rebuilds its columns.
        m_model.setWindow(0, m_model.frameCount() - 1);
        m_model.buildView(false, scanStream());
    }
    m_renderer.renderOverview(m_model, scanStream());
    // Set after the overview is done, so that the next tick draws the main view from the restored
    // window.
    m_model.setWaveDirty(true);
    updateZoomRect();
    Q_EMIT peaksReady();
}

void WaveformController::rebuildWaveform()
{
    // dropCache() stands last so that the record is not touched unless a file is open. If it
    // returns false, no reopening is asked for.
    if (!m_player->playStream() || m_player->currentFile().isEmpty() || !m_scan->dropCache())
        return;
    Q_EMIT reopenRequested(m_player->currentFile());
}

// ---------------------------------------------------------------- drawing

void WaveformController::layoutChanged()
{
    WaveformView *view = m_panel->view();
    // The renderer is sized first, because renderColumns() is then passed on to the model, and the
    // model's width to the scan. A changed size blanks the renderer's pictures, so with peaks at
    // hand both are drawn anew.
    m_renderer.setSize(view->width(), view->height(), view->devicePixelRatioF());
    m_model.setWidth(view->width(), m_renderer.renderColumns());
    m_scan->setViewWidth(m_model.width());
    if (m_model.hasPeaks()) {
        m_renderer.renderOverview(m_model, scanStream());
        m_model.setWaveDirty(true);
    }
    updateZoomRect();
}

void WaveformController::updateZoomRect()
{
    OverviewStrip *overview = m_panel->overview();
    if (!m_model.hasPeaks()) {
        overview->setZoomRect({}, 0, false);
        return;
    }
    const ZoomRect r = m_navigator.zoomRect();
    overview->setZoomRect(WaveformRenderer::zoomRectImage(r.width, r.outlined, overview->devicePixelRatioF()), r.left,
                          true);
}

QString WaveformController::zoomLabel() const
{
    if (m_navigator.zoomRect().width >= m_model.width())
        return u"zoom: showing all"_s;
    // Frames are turned into bytes for timeText(): 44100 frames in stereo are 44100 * 2 * 2 =
    // 176400 bytes, one second at 44100 Hz.
    const audio::ChannelInfo info = m_player->channelInfo();
    return u"zoom: "_s
           + timeText((m_model.viewEnd() - m_model.viewStart()) * 2 * info.channels, info.rate, info.channels, true);
}

void WaveformController::composeFrame()
{
    const audio::TempoStream *stream = m_player->playStream();
    if (!stream || !scanStream())
        return;
    WaveformView *view = m_panel->view();
    // Catches a changed pixel ratio as well, which need not come with a resize.
    if (m_renderer.width() != view->width() || m_renderer.height() != view->height()
        || m_renderer.devicePixelRatio() != view->devicePixelRatioF())
        layoutChanged();

    const audio::ChannelInfo info = m_player->channelInfo();
    // A copy, so that m_overlay keeps just what commands and mouse have set and the tick's values
    // are not carried over.
    FrameInputs in = m_overlay;
    in.playPosition = stream->position();
    in.streamLength = m_player->streamLength();
    in.rate = info.rate;
    in.channels = info.channels;
    // -1 leaves out the line under the mouse while a button is held on the view or the navigator
    // is dragging.
    in.mouseX = view->buttonHeld() || m_navigator.mouseIsDown() ? -1 : view->mouseColumn();
    in.loopStart = m_player->loopStart();
    in.loopEnd = m_player->loopEnd();
    in.markerCount = m_markers ? m_markers->count() : 0;
    in.markers = m_markers ? &m_markers->markers() : nullptr;
    in.showZoomText = overviewVisible() && (m_showZoomLength || m_navigator.zooming());
    if (in.showZoomText) {
        in.zoomText = zoomLabel();
        in.zoomRectLeft = m_navigator.zoomRect().left;
    }
    // Set before the call, as the lambda sees `in` by reference. If withProgress() reports no
    // running scan, the frame is composed from the model instead.
    in.building = true;
    const bool building = m_scan->withProgress([&](const std::int16_t *left, const std::int16_t *right,
                                                   std::size_t count) {
        m_renderer.composeFrame(m_model, in, {left, right, count});
    });
    if (!building) {
        in.building = false;
        m_renderer.composeFrame(m_model, in);
    }
    // While nothing plays most frames are the ones already on screen: those are
    // not repainted (a paused player would repaint the whole waveform 33 times a
    // second for nothing). While playing the position moves every frame.
    const bool playing = m_player->isPlaying();
    // While playing, the test stops at the first operand, which saves comparing and copying whole
    // images.
    if (playing || !sameAsShown(m_renderer.waveBuffer(), m_shownWave))
        view->update();
    if (playing || !sameAsShown(m_renderer.overviewFrame(), m_shownOverview))
        m_panel->overview()->update();
    // The kept frames are out of date after playing, so the first tick of a pause repaints and
    // starts comparing afresh.
    if (playing)
        forgetShownFrames();
}

void WaveformController::forgetShownFrames()
{
    m_shownWave = QImage();
    m_shownOverview = QImage();
}

// ---------------------------------------------------------------- commands

void WaveformController::toggleOverview()
{
    // Hiding the strip saves the window and shows the whole file; showing it brings the window
    // back. A window 1000 … 5000 is saved on hiding and returns on the next toggle.
    m_overviewAction->setChecked(!m_overviewAction->isChecked());
    const bool show = m_overviewAction->isChecked();
    if (show) {
        m_model.setWindow(m_savedViewStart, m_savedViewEnd);
    } else {
        m_savedViewStart = m_model.viewStart();
        m_savedViewEnd = m_model.viewEnd();
        m_model.setWindow(0, m_model.frameCount() - 1);
    }
    m_panel->overview()->setVisible(show);
    m_model.buildView(false, scanStream());
    updateZoomRect();
}

void WaveformController::zoomOutFull()
{
    m_model.setWindow(0, m_model.frameCount() - 1);
    m_model.buildView(true, scanStream());
    updateZoomRect();
}

void WaveformController::setWindow(std::int64_t start, std::int64_t end)
{
    m_model.setWindow(start, end);
    m_model.buildView(true, scanStream());
    updateZoomRect();
}

void WaveformController::setSimpleWaveform(bool on)
{
    m_simpleAction->setChecked(on);
    m_renderer.setSimple(on);
    // The strip's picture is redrawn at once, the main view's on the next tick through the dirty
    // flag.
    m_renderer.renderOverview(m_model, scanStream());
    m_model.setWaveDirty(true);
}

void WaveformController::setInvertSelection(bool on)
{
    m_invertAction->setChecked(on);
    // Needs no redraw of the waveform: the next tick hands the flag to the renderer with the
    // overlay.
    m_overlay.invertSelection = on;
}

void WaveformController::setShowZoomLength(bool on)
{
    m_zoomLengthAction->setChecked(on);
    m_showZoomLength = on;
}

// ---------------------------------------------------------------- mouse

void WaveformController::seek(std::int64_t bytePosition)
{
    // The inner max keeps the upper bound at 0 for an empty stream; std::clamp is undefined when
    // the upper bound is below the lower.
    m_player->seek(std::clamp<std::int64_t>(bytePosition, 0, std::max<std::int64_t>(0, m_player->streamLength() - 1)));
}

void WaveformController::overviewPressed(int x, Qt::MouseButton button)
{
    if (!m_player->playStream())
        return;
    // The navigator works on m_model itself, so a press that moved the window shows up as a
    // difference from these values. Otherwise the rebuild is skipped.
    const std::int64_t start = m_model.viewStart(), end = m_model.viewEnd();
    m_navigator.press(button, x, m_clock.elapsed(), playPosition());
    if (m_model.viewStart() != start || m_model.viewEnd() != end) {
        m_model.buildView(true, scanStream());
        updateZoomRect();
    }
}

void WaveformController::overviewMoved(int x)
{
    if (!m_player->playStream())
        return;
    if (m_navigator.move(x, m_clock.elapsed())) {
        updateZoomRect();
        m_model.buildView(true, scanStream());
    }
}

void WaveformController::overviewReleased(int x, Qt::MouseButton button)
{
    if (!m_player->playStream())
        return;
    // The system's double-click interval goes along with the time of release. The result may be
    // empty, and then the play position is left alone.
    const auto seekTo = m_navigator.release(button, x, m_clock.elapsed(),
                                            QGuiApplication::styleHints()->mouseDoubleClickInterval());
    m_model.buildView(true, scanStream());
    if (seekTo)
        seek(*seekTo);
}

void WaveformController::overviewDoubleClicked(int x, Qt::MouseButton button)
{
    if (!m_player->playStream())
        return;
    // The second press of the double click arrives as this event.
    m_navigator.press(button, x, m_clock.elapsed(), playPosition());
    // Asked for after the press above, so the navigator has seen the second press when it works
    // out the position.
    const std::int64_t position = m_navigator.doubleClick();
    m_model.buildView(true, scanStream());
    updateZoomRect();
    seek(position);
}

void WaveformController::frameClicked(int x, int panelWidth)
{
    if (!m_player->playStream())
        return;
    // In a panel 1000 wide, x below 20 goes to the window's start and x above 980 to its end;
    // presses between do nothing. The end is the byte before frame viewEnd(): 100 in stereo gives
    // 100 * 4 - 1 = 399.
    if (x < 20)
        seek(m_model.viewStartBytes());
    else if (x > panelWidth - 20)
        seek(m_model.viewEnd() * 2 * m_model.channels() - 1);
}

} // namespace loopdeck
