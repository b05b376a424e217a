#pragma once

#include "markers/LoopOperations.h"

#include <QObject>
#include <QRect>

class QAction;
class QLabel;
class QMenu;

#include <cstdint>
#include <functional>

namespace loopdeck {

class MarkerDocument;
class MarkerNameEdit;
class Player;
class TitleBar;
class WaveformController;
class WaveformView;

// The mouse on the main waveform view acting on the markers and the loop: a click
// on a tag selects (Ctrl toggles, Shift selects a range), dragging a tag moves its
// marker and the loop boundary it carries, a right click inserts a marker (a
// right-drag right after moves it), a double click or a click in the tag strip
// loops the region there, and a left-drag in free space loops every region it
// crosses. A plain click elsewhere moves playback.
//
// Coordinates are logical pixels of the view. A marker is hit by its name tag,
// the newest tag on top; while a tag is dragged it stays the one under the mouse.
// Every change of the markers is one history step; selections and loop choices
// alone are none.
//
// UI thread only.
class MarkerEditor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTagRow = 16; // a right press above this hits the tag row, not free space

    MarkerEditor(WaveformController &waveform, WaveformView *view, MarkerDocument &doc,
                 LoopOperations::Clock clock = {}, QObject *parent = nullptr);

    LoopOperations &loops() { return m_loops; }
    // The title bar above the view: hovering lights the region under the mouse and
    // a left click loops it, whatever the one-click option says.
    void attachTitleBar(TitleBar *bar);
    // Switches looping on, as the loop button going down does (the player's flag by
    // default).
    void setLoopingOnHandler(std::function<void()> handler) { m_loopingOn = std::move(handler); }
    // "One click loop selection area": a click in the tag strip below no tag loops
    // the region there instead of moving playback.
    void setOneClickLoopSelection(bool on);
    bool oneClickLoopSelection() const { return m_oneClick; }
    // The checkable menu item "One click loop selection area".
    QAction *oneClickAction() const { return m_oneClickAction; }
    // The full name of a marker whose tag shows it cut, while the mouse is on the tag.
    QLabel *nameTooltip() const { return m_nameTooltip; }

    // The M key and the marker button: a selected marker at the play position, one
    // history step; nothing when one is there already. False when none was added.
    bool insertMarkerAtPlayPosition();

    // Enter: with at least one marker, looping on and the region just after the
    // play position as the loop. False when it did nothing.
    bool loopAtPlayPosition();

    // Right and Left: playback a few seconds on or back (negative); a position
    // outside the file is refused, so nothing moves.
    void jumpSeconds(double seconds);

    // Renaming. The box opens only for a selected marker; Enter with a changed name
    // renames it (one history step), Esc, losing the focus or a press anywhere
    // else drops the text.
    void openRenameEditor(int index, int x, int y);
    // F2: the marker clicked or added last, below its tag. False without markers.
    bool renameFrontMarker();
    MarkerNameEdit *nameEdit() const { return m_nameEdit; }
    // "Delete" and "Rename", opened by a right click on a tag.
    QMenu *markerMenu() const { return m_menu; }
    QAction *deleteAction() const { return m_deleteAction; }
    QAction *renameAction() const { return m_renameAction; }
    // The marker menu's Rename: the marker whose tag was right-clicked.
    void renameClickedMarker();
    // A click on "Delete", "Rename" or "One click loop selection area" gives
    // its command through the route: by default the editor runs it itself; the
    // window sends it through its action registry. The check follows the
    // command however it is given.
    void setItemRoute(std::function<void(QAction *item)> route);
    void runItem(QAction *item);
    int renameTarget() const { return m_renameTarget; }

    // Index of the marker whose tag is at (x, y), the front-most one; -1: none.
    int markerAt(int x, int y) const;
    QRect tagRectOf(int index) const;

    // The view's events (public for the tests).
    void mouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseUp(int x, int y, Qt::MouseButton button);
    void doubleClick();
    void mouseLeft();

Q_SIGNALS:
    // A right release on a tag: the marker menu belongs at this point of the view.
    void markerMenuRequested(int index, QPoint at);

private:
    bool active() const;
    std::int64_t now() const { return m_clock(); }
    std::int64_t lastByte() const;
    // The byte under a column, truncated (the press) or rounded (seeks, drags).
    std::int64_t byteAt(int x) const;
    std::int64_t nearestByteAt(int x) const;
    int lineColumnOf(int index) const;
    void loopHere(std::int64_t position);
    void loopAcrossRegions(int x1, int x2);
    void dragTo(int x, Qt::MouseButtons buttons);
    void showHover(bool on, std::int64_t position = 0);
    void showNameTooltip(int index);
    // The waveform draws the loop highlighted as the loop operations say.
    void syncHighlight();
    void acceptName(const QString &name);
    bool eventFilter(QObject *watched, QEvent *event) override;

    WaveformController &m_waveform;
    WaveformView *m_view;
    MarkerDocument &m_doc;
    Player &m_player;
    LoopOperations::Clock m_clock;
    LoopOperations m_loops;
    std::function<void()> m_loopingOn;
    bool m_oneClick = true;
    MarkerNameEdit *m_nameEdit = nullptr; // child of the view
    QMenu *m_menu = nullptr;              // child of the view
    QLabel *m_nameTooltip = nullptr;      // child of the view
    QAction *m_oneClickAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_renameAction = nullptr;
    int m_renameTarget = -1;
    std::function<void(QAction *)> m_route;

    int m_pressed = -1;                 // pressedMarker: index, or -1
    std::int64_t m_dragOrigin = 0;      // the pressed marker's position at the press
    int m_grabOffset = 0;               // mouse x minus the pressed marker's line column
    int m_downX = 0;
    int m_downY = 0;
    bool m_mouseIsDown = false;
    bool m_justInserted = false;
    std::int64_t m_lastClickTick = -1'000'000'000;
    std::int64_t m_lastMousePos = 0;
    std::int64_t m_lastDragLoopStart = -1;
};

} // namespace loopdeck
