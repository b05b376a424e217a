#pragma once

#include <Qt>

#include <cstdint>
#include <optional>

namespace loopdeck {

class WaveformViewModel;

// Where the zoom rectangle sits on the overview strip, in overview columns.
struct ZoomRect
{
    int left = 0;
    int width = 0;
    bool outlined = false; // false when the window is the whole file
};

// The overview strip's mouse handling: a left drag selects the window (the view
// zooms live), a right drag or right click moves it, a plain click seeks, a double
// click shows the whole file again. It changes the model's window; what to seek
// to is returned to the caller, which owns playback.
//
// Times are milliseconds of one monotonic clock. UI thread only.
class ZoomNavigator
{
public:
    explicit ZoomNavigator(WaveformViewModel &model) : m_model(model) {}

    // Frames per overview column.
    double framesPerColumn() const;
    ZoomRect zoomRect() const;

    // The handlers return true when the window changed (the caller rebuilds the
    // view and redraws the rectangle).
    void press(Qt::MouseButton button, int x, std::int64_t nowMs, std::int64_t playPosition);
    bool move(int x, std::int64_t nowMs);
    // Returns the byte position to seek to, if the release was a plain click.
    std::optional<std::int64_t> release(Qt::MouseButton button, int x, std::int64_t nowMs, int doubleClickMs);
    // Zooms out to the whole file; returns the play position of the double click's
    // second press, to seek back to.
    std::int64_t doubleClick();

    bool zooming() const { return m_zooming; }
    bool mouseIsDown() const { return m_mouseIsDown; }

    static constexpr int kSelectDelayMs = 60;
    static constexpr int kMinSelectWidth = 3;

private:
    void moveTo(int x);

    WaveformViewModel &m_model;
    bool m_mouseIsDown = false;
    bool m_zooming = false;
    Qt::MouseButton m_button = Qt::NoButton;
    int m_downX = 0;
    int m_grabOffset = 0;
    std::int64_t m_savedPlayPos = 0;
    std::int64_t m_pressTick = 0;
    std::optional<std::int64_t> m_lastReleaseTick;
};

} // namespace loopdeck
