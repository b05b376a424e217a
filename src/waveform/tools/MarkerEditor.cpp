/*
 * Turns mouse events of the waveform view and the title bar into seeks, marker edits and loop
 * regions. A press looks up the tag under it and stores the marker's index, position and grab
 * offset; moves use these to drag the marker, and the release commits the result to the history or
 * opens the marker menu. Columns are converted to stream bytes through the view model before they
 * reach the player or the document. Calls that click, move or add a marker return its index, which
 * replaces the stored one. Presses, moves and releases do nothing until a stream and waveform data
 * are both present.
 */
#include "waveform/tools/MarkerEditor.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "markers/widgets/MarkerNameEdit.h"
#include "ui/Theme.h"
#include "waveform/widgets/TitleBar.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformRenderer.h"
#include "waveform/widgets/WaveformView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QAction>
#include <QSignalBlocker>
#include <QLabel>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Both guards are measured in milliseconds from m_lastClickTick, on the clock given to the
// constructor.
constexpr std::int64_t kSeekGuardMs = 200;  // the second press of a double click does not seek again
constexpr std::int64_t kMoveGuardMs = 100;  // moves right after a press are the press's own jitter

// Keeps just the three modifiers that matter here, so that others, such as the keypad flag, do not
// spoil the exact comparisons in mouseDown and mouseMove.
Qt::KeyboardModifiers editingModifiers(Qt::KeyboardModifiers m)
{
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

} // namespace

// The waveform, the document and its player are held by reference and must outlive the editor.
// m_loops is built from m_clock, so m_clock has to stay declared before it in the class.
MarkerEditor::MarkerEditor(WaveformController &waveform, WaveformView *view, MarkerDocument &doc,
                           LoopOperations::Clock clock, QObject *parent)
    : QObject(parent)
    , m_waveform(waveform)
    , m_view(view)
    , m_doc(doc)
    , m_player(doc.player())
    , m_clock(clock ? std::move(clock) : steadyClock())
    , m_loops(doc, m_clock)
    , m_loopingOn([this] { m_doc.loop().setLooping(true); })
{
    m_waveform.setMarkers(&doc.markers());
    connect(view, &WaveformView::buttonPressed, this, &MarkerEditor::mouseDown);
    connect(view, &WaveformView::mouseMoved, this, &MarkerEditor::mouseMove);
    // The signal carries no y, and mouseUp does not use one, so 0 is passed.
    connect(view, &WaveformView::released, this, [this](int x, Qt::MouseButton b) { mouseUp(x, 0, b); });
    connect(view, &WaveformView::doubleClicked, this, &MarkerEditor::doubleClick);
    connect(view, &WaveformView::mouseLeft, this, &MarkerEditor::mouseLeft);
    // An undo, a load or a delete replaces the markers: no index survives it.
    connect(&doc, &MarkerDocument::markersChanged, this, [this] {
        // Just an index past the end of the new list is reset: with three markers left, 3 becomes
        // -1 while 2 stays as it is.
        if (m_pressed >= m_doc.markers().count())
            m_pressed = -1;
        if (m_renameTarget >= m_doc.markers().count())
            m_renameTarget = -1;
    });

    m_menu = new QMenu(view);
    // The window names the keys in the captions.
    m_deleteAction = m_menu->addAction(u"Delete"_s);
    m_renameAction = m_menu->addAction(u"Rename"_s);

    m_nameTooltip = new QLabel(view);
    m_nameTooltip->setFont(WaveformRenderer::tagFont());
    m_nameTooltip->setStyleSheet(u"QLabel { background: %1; color: black; border: 1px solid %2; padding: 0 2px; }"_s.arg(
        theme::kNameTip.name(), theme::kFrame.name()));
    m_nameTooltip->hide();

    m_oneClickAction = new QAction(u"One click loop selection area"_s, this);
    m_oneClickAction->setCheckable(true);
    m_oneClickAction->setChecked(m_oneClick);
    // A click gives the item's command as a key would: the check is the
    // command's to set, not the click's.
    m_route = [this](QAction *item) { runItem(item); };
    for (QAction *item : {m_deleteAction, m_renameAction, m_oneClickAction}) {
        // Qt has already flipped a checkable item when triggered arrives. The flip is taken back,
        // with signals blocked so that nobody sees the correction, and the routed command then
        // sets the final state: checked, unchecked by the click, checked again here, unchecked by
        // setOneClickLoopSelection.
        connect(item, &QAction::triggered, this, [this, item] {
            if (item->isCheckable()) {
                const QSignalBlocker quiet(item);
                item->setChecked(!item->isChecked());
            }
            m_route(item);
        });
    }
    m_waveform.setOneClickStrip(m_oneClick);

    m_nameEdit = new MarkerNameEdit(view);
    connect(m_nameEdit, &MarkerNameEdit::accepted, this, &MarkerEditor::acceptName);
    connect(m_nameEdit, &MarkerNameEdit::closed, this, [this] { m_view->setFocus(Qt::OtherFocusReason); });
    // The filter on the application sees presses on other widgets too, which is how a press
    // outside the view can close the name box.
    view->installEventFilter(this);
    qApp->installEventFilter(this);
}

// Watches presses and passes them on: the base class returns false, so the press still reaches its
// target after the name box has closed.
bool MarkerEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press anywhere but in the name box drops the rename.
        m_nameTooltip->hide();
        // An application filter also receives events for objects that are not widgets, such as
        // windows, so isWidgetType has to come before the cast.
        if (m_nameEdit->isVisible() && watched->isWidgetType() && watched != m_nameEdit
            && !m_nameEdit->isAncestorOf(static_cast<QWidget *>(watched))) {
            m_nameEdit->hide();
            m_view->setFocus(Qt::OtherFocusReason);
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// Goes through global coordinates because the two widgets need not start at the same left edge. If
// the bar starts 30 pixels left of the view, its column 50 is column 20 of the view.
void MarkerEditor::attachTitleBar(TitleBar *bar)
{
    // The bar's columns are the view's columns where the two overlap.
    auto viewX = [this, bar](int x) { return m_view->mapFromGlobal(bar->mapToGlobal(QPoint(x, 0))).x(); };
    connect(bar, &TitleBar::mouseMoved, this, [this, viewX](int x) {
        if (!active())
            return;
        const auto [start, end] = m_doc.markers().regionAround(byteAt(viewX(x)), m_player.streamLength());
        m_waveform.setHoverRegion(true, start, end);
    });
    connect(bar, &TitleBar::mouseLeft, this, [this] { m_waveform.setHoverRegion(false, 0, 0); });
    connect(bar, &TitleBar::released, this, [this, viewX](int x, Qt::MouseButton button) {
        if (active() && button == Qt::LeftButton)
            loopHere(byteAt(viewX(x)));
    });
}

// An empty function restores the default, so m_route can be called without a check.
void MarkerEditor::setItemRoute(std::function<void(QAction *)> route)
{
    m_route = route ? std::move(route) : [this](QAction *item) { runItem(item); };
}

void MarkerEditor::runItem(QAction *item)
{
    if (item == m_deleteAction)
        m_doc.deleteSelectedMarkers();
    else if (item == m_renameAction)
        renameClickedMarker();
    else if (item == m_oneClickAction)
        setOneClickLoopSelection(!m_oneClick);
}

void MarkerEditor::renameClickedMarker()
{
    // The menu does not block, so the markers may have changed since the right click; the index is
    // checked again here. openRenameEditor still refuses a marker that is no longer selected.
    if (m_renameTarget >= 0 && m_renameTarget < m_doc.markers().count())
        openRenameEditor(m_renameTarget, tagRectOf(m_renameTarget).left(), 17);
}

void MarkerEditor::setOneClickLoopSelection(bool on)
{
    m_oneClick = on;
    // setChecked does not emit triggered, so this cannot run the command a second time.
    m_oneClickAction->setChecked(on);
    m_waveform.setOneClickStrip(on);
}

void MarkerEditor::showNameTooltip(int index)
{
    const QString &name = m_doc.markers().at(index).markerName;
    // Names of up to 8 characters get no tooltip; the ninth brings it up.
    if (name.size() <= 8) {
        m_nameTooltip->hide();
        return;
    }
    if (m_nameTooltip->isVisible() && m_nameTooltip->text() == name)
        return; // laid out once per hovered marker
    m_nameTooltip->setText(name);
    // The size must be settled before the position, which depends on the label's width.
    m_nameTooltip->adjustSize();
    const int w = m_waveform.model().width();
    // Shifts the label left so that it ends inside the view: with a view of 800, a tag at 760 and
    // a label 100 wide, x is 700. A label wider than the view starts at 0.
    const int x = std::max(0, std::min(tagRectOf(index).left(), w - m_nameTooltip->width()));
    m_nameTooltip->move(x, WaveformRenderer::kTagHeight + 2);
    m_nameTooltip->show();
    m_nameTooltip->raise();
}

bool MarkerEditor::loopAtPlayPosition()
{
    if (!m_player.playStream() || m_doc.markers().isEmpty())
        return false;
    m_loopingOn();
    const bool done = m_loops.loopAtPlayPosition();
    syncHighlight();
    return done;
}

void MarkerEditor::jumpSeconds(double seconds)
{
    // A position outside the file is refused.
    if (const audio::TempoStream *stream = m_player.playStream()) {
        // The step is computed from the absolute value and the sign applied afterwards, so -5 goes
        // back exactly as far as 5 goes on.
        const std::int64_t step = stream->secondsToBytes(std::abs(seconds));
        m_player.seek(stream->position() + (seconds < 0 ? -step : step));
    }
}

void MarkerEditor::openRenameEditor(int index, int x, int y)
{
    m_nameEdit->move(x, y);
    if (index < 0 || index >= m_doc.markers().count() || !m_doc.markers().at(index).selected)
        return;
    // acceptName gets just the text, so the marker it belongs to is remembered here.
    m_renameTarget = index;
    const int w = m_waveform.model().width();
    // A box that would cross the right edge is moved back to end two pixels before it.
    if (x + MarkerNameEdit::kWidth > w)
        m_nameEdit->move(w - MarkerNameEdit::kWidth - 2, y);
    m_nameEdit->setText(m_doc.markers().at(index).markerName);
    // Typing replaces the old name; an arrow key keeps it for editing.
    m_nameEdit->selectAll();
    m_nameEdit->show();
    m_nameEdit->raise();
    m_nameEdit->setFocus(Qt::OtherFocusReason);
}

bool MarkerEditor::renameFrontMarker()
{
    const int last = m_doc.markers().count() - 1;
    if (last < 0)
        return false;
    // For a marker outside the view the rectangle is empty with its corner at 0, 0, so the box
    // opens at the left edge.
    const QRect tag = tagRectOf(last);
    openRenameEditor(last, tag.left(), tag.top() + WaveformRenderer::kTagHeight + 1);
    return true;
}

void MarkerEditor::acceptName(const QString &name)
{
    // The highlight is brought up to date just when the document reports that it renamed the
    // marker.
    if (m_doc.renameMarker(m_renameTarget, name))
        syncHighlight();
}

bool MarkerEditor::active() const
{
    return m_player.playStream() != nullptr && m_waveform.model().channels() > 0;
}

std::int64_t MarkerEditor::lastByte() const
{
    // An empty stream gives 0 rather than -1, which keeps the upper bound of the clamps in
    // mouseDown from falling below their lower bound.
    return std::max<std::int64_t>(0, m_player.streamLength() - 1);
}

// Truncates where nearestByteAt rounds: at 2.6 bytes per pixel, column 3 lies 7.8 bytes in, which
// gives 7 here and 8 there.
std::int64_t MarkerEditor::byteAt(int x) const
{
    const WaveformViewModel &model = m_waveform.model();
    return model.viewStartBytes() + std::int64_t(x * model.bytesPerPixel());
}

std::int64_t MarkerEditor::nearestByteAt(int x) const
{
    const WaveformViewModel &model = m_waveform.model();
    return model.viewStartBytes() + std::int64_t(std::nearbyint(x * model.bytesPerPixel()));
}

int MarkerEditor::lineColumnOf(int index) const
{
    return WaveformRenderer::lineColumn(m_waveform.model(), m_doc.markers().at(index).position);
}

QRect MarkerEditor::tagRectOf(int index) const
{
    const int c = lineColumnOf(index);
    const int w = m_waveform.model().width();
    // A marker whose line is outside the view gets an empty rectangle, which contains no point, so
    // markerAt cannot hit it.
    if (c < 0 || c > w - 1)
        return {};
    return WaveformRenderer::tagRect(m_doc.markers().at(index).markerName, c, w);
}

int MarkerEditor::markerAt(int x, int y) const
{
    // Runs from the last index down because the last marker is drawn in front; where tags overlap,
    // the visible one wins.
    for (int i = m_doc.markers().count() - 1; i >= 0; --i)
        if (tagRectOf(i).contains(x, y))
            return i;
    return -1;
}

void MarkerEditor::syncHighlight()
{
    m_waveform.setForceLoopHighlight(m_doc.loop().highlight());
}

bool MarkerEditor::insertMarkerAtPlayPosition()
{
    const audio::TempoStream *stream = m_player.playStream();
    if (!stream)
        return false;
    // The insert changes the list, so a marker still held by the mouse is let go first and its old
    // index is not dragged on.
    m_pressed = -1;
    // A stream that has played to its end may stand at its length, one past the last byte, hence
    // the limit. A negative index means that no marker was added.
    return m_doc.addMarker(std::min(stream->position(), lastByte()), true, true) >= 0;
}

void MarkerEditor::loopHere(std::int64_t position)
{
    m_loopingOn();
    m_loops.setLoopAtPosition(position);
    syncHighlight();
}

// The order of the cases matters: selecting with Ctrl or Shift, plain selection, loop from the
// strip, insert by right click, and last the seek, which happens just when no tag was hit.
void MarkerEditor::mouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (!active())
        return;
    const MarkerCollection &markers = m_doc.markers();
    m_mouseIsDown = true;
    m_downX = x;
    m_downY = y;
    m_view->setFocus(Qt::MouseFocusReason);
    const int hit = markerAt(x, y);
    m_pressed = hit;
    if (hit >= 0) {
        // Keeps the line from jumping to the mouse. Pressing a tag at column 112 whose line is at
        // 100 gives 12, so dragging to 150 puts the line at 138.
        m_grabOffset = x - lineColumnOf(hit);
        m_dragOrigin = markers.at(hit).position;
    }
    if (button == Qt::RightButton)
        m_justInserted = false;

    const Qt::KeyboardModifiers mods = editingModifiers(modifiers);
    // The comparison is exact: Ctrl and Shift together, or either with Alt, fall through to the
    // plain click below.
    if (button == Qt::LeftButton && hit >= 0 && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier)) {
        m_pressed = m_doc.clickMarker(hit, mods == Qt::ControlModifier ? MarkerDocument::Click::Toggle
                                                                       : MarkerDocument::Click::Range);
        m_lastClickTick = now();
        syncHighlight();
        return;
    }

    if (button == Qt::LeftButton && hit >= 0) {
        m_pressed = m_doc.clickMarker(hit, MarkerDocument::Click::Only);
        syncHighlight();
    }
    // Stored before the branches below return, because doubleClick gets no coordinates and loops
    // at this position.
    m_lastMousePos = byteAt(x);
    if (button == Qt::LeftButton && hit < 0 && y < WaveformRenderer::kStripHeight && m_oneClick) {
        loopHere(m_lastMousePos);
        return;
    }
    // The new marker becomes the pressed one, so moving on with the button held drags it through
    // dragTo. m_justInserted tells mouseUp not to open the menu for it.
    if (button == Qt::RightButton && y > kTagRow) {
        const int added = m_doc.addMarker(std::clamp<std::int64_t>(m_lastMousePos, 0, lastByte()), true, true);
        if (added < 0)
            return;
        m_pressed = added;
        m_justInserted = true;
        m_dragOrigin = markers.at(added).position;
        m_grabOffset = x - lineColumnOf(added);
        return;
    }
    // With presses at 1000 and 1150 ms the second does not seek, being 150 ms after the first. The
    // very first press passes because the tick starts far in the past.
    if (now() - m_lastClickTick > kSeekGuardMs && m_pressed < 0)
        m_player.seek(std::clamp<std::int64_t>(nearestByteAt(x), 0, lastByte()));
    // Set even when the seek was held back; it also starts the pause in which mouseMove ignores
    // jitter.
    m_lastClickTick = now();
}

void MarkerEditor::mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!active())
        return;
    // The hover is cleared before the jitter guard and lit again further down if the mouse is in
    // the strip, so no old region stays lit.
    showHover(false);
    if (now() - m_lastClickTick < kMoveGuardMs)
        return;
    // A dragged tag lags behind the mouse until the next refresh: it stays the one
    // under the mouse for the whole drag.
    const bool dragging = m_mouseIsDown && m_pressed >= 0;
    const int hit = dragging ? m_pressed : markerAt(x, y);
    if (hit < 0)
        m_nameTooltip->hide();
    else if (buttons == Qt::NoButton)
        showNameTooltip(hit);
    // The ends are sorted so that dragging to the left works like dragging to the right.
    if (hit < 0 && m_mouseIsDown && buttons == Qt::LeftButton && editingModifiers(modifiers) == Qt::NoModifier)
        loopAcrossRegions(std::min(m_downX, x), std::max(m_downX, x));
    if (hit < 0 && y < WaveformRenderer::kStripHeight)
        showHover(true, byteAt(x));
    if (dragging)
        dragTo(x, buttons);
}

void MarkerEditor::dragTo(int x, Qt::MouseButtons buttons)
{
    // A right press on the tag row is meant for the menu, so moving the mouse before the release
    // leaves the marker in place.
    if ((buttons & Qt::RightButton) && m_downY < kTagRow)
        return;
    const WaveformViewModel &model = m_waveform.model();
    const int w = model.width();
    const int newX = std::clamp(x - m_grabOffset, 0, w - 1);
    std::int64_t position = std::min(nearestByteAt(newX), lastByte());
    // The last column starts a whole pixel before the end of the file, so rounding alone cannot
    // reach it. At 100 bytes per pixel and 1000 columns, column 999 gives 99900, while the last
    // byte is 99999.
    if (newX == w - 1 && model.windowEndsAtFileEnd())
        position = lastByte();
    // Several mouse moves can map to one position; those change nothing in the document.
    if (m_doc.markers().at(m_pressed).position == position)
        return;
    m_pressed = m_doc.moveMarker(m_pressed, position);
    syncHighlight();
}

void MarkerEditor::mouseUp(int, int, Qt::MouseButton button)
{
    if (!active())
        return;
    m_mouseIsDown = false;
    const MarkerCollection &markers = m_doc.markers();
    // Covers presses that hit no tag as well as a marker that disappeared while the button was
    // down.
    if (m_pressed < 0 || m_pressed >= markers.count()) {
        m_pressed = -1;
        return;
    }
    if (button == Qt::RightButton) {
        if (m_justInserted) {
            // The marker stays pressed until the next press; a right-drag that
            // moved it is a step of its own after the insert.
            m_justInserted = false;
            if (markers.at(m_pressed).position != m_dragOrigin) {
                m_doc.commitMarkerSnapshot();
                // The marker stays pressed, so its committed position becomes the new origin
                // against which a further move is measured.
                m_dragOrigin = markers.at(m_pressed).position;
            }
            return;
        }
        m_pressed = m_doc.clickMarker(m_pressed, MarkerDocument::Click::Only);
        syncHighlight();
        const QRect tag = tagRectOf(m_pressed);
        // The target must be saved before m_pressed is cleared, since Delete and Rename are chosen
        // after this method has returned.
        m_renameTarget = m_pressed;
        // The menu takes the mouse: nothing stays pressed behind it.
        m_pressed = -1;
        Q_EMIT markerMenuRequested(m_renameTarget, tag.bottomLeft());
        m_menu->popup(m_view->mapToGlobal(tag.bottomLeft()));
        return;
    }
    const MarkerRecord &marker = markers.at(m_pressed);
    // Moves during the drag are not committed one by one; the whole drag becomes one history step
    // here, and a click without a move adds none.
    if (marker.position != m_dragOrigin)
        m_doc.commitMarkerSnapshot();
    const audio::TempoStream *stream = m_player.playStream();
    // Dragging the loop end to or behind the play position would leave playback outside the loop,
    // so it goes back to the loop start.
    if (marker.isLoopEnd && stream && stream->position() >= marker.position)
        m_player.seek(m_player.loopStart());
    m_pressed = -1;
}

void MarkerEditor::doubleClick()
{
    if (!active())
        return;
    loopHere(m_lastMousePos);
}

void MarkerEditor::mouseLeft()
{
    showHover(false);
    m_nameTooltip->hide();
}

// The region reaches from the last marker before the drag to the first one after it, or to the
// file's ends where there is none. With markers at 100, 200 and 300, a drag from 120 to 220 loops
// 100 to 300. A marker exactly at an end of the drag counts as crossed: starting at 200 still
// gives 100.
void MarkerEditor::loopAcrossRegions(int x1, int x2)
{
    const int w = m_waveform.model().width();
    x1 = std::clamp(x1, 0, w - 1);
    x2 = std::clamp(x2, 0, w - 1);
    const std::int64_t p1 = nearestByteAt(x1), p2 = nearestByteAt(x2);
    const std::vector<std::int64_t> positions = m_doc.markers().sortedMarkerPositions();
    const auto after = std::upper_bound(positions.begin(), positions.end(), p2);
    const std::int64_t end = after == positions.end() ? lastByte() : *after;
    const auto before = std::lower_bound(positions.begin(), positions.end(), p1);
    const std::int64_t start = before == positions.begin() ? 0 : *std::prev(before);
    m_doc.setLoopFlags(start, end);
    m_doc.loop().setHighlight(true);
    m_doc.loop().setRegion(start, end);
    // Runs on each move of the drag, so playback jumps just when the start changes; extending the
    // end does not restart it.
    if (start != m_lastDragLoopStart)
        m_player.seek(start);
    m_lastDragLoopStart = start;
    syncHighlight();
}

void MarkerEditor::showHover(bool on, std::int64_t position)
{
    // With the one-click option off, a click in the strip loops nothing, so nothing is lit there.
    // The title bar sets its hover region directly and ignores the option.
    if (!on || !m_oneClick) {
        m_waveform.setHoverRegion(false, 0, 0);
        return;
    }
    const auto [start, end] = m_doc.markers().regionAround(position, m_player.streamLength());
    m_waveform.setHoverRegion(true, start, end);
}

} // namespace loopdeck
