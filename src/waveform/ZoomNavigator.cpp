#include "waveform/ZoomNavigator.h"

#include "waveform/WaveformViewModel.h"

#include <algorithm>
#include <cmath>

namespace loopdeck {

namespace {

std::int64_t nearest(double x)
{
    return std::int64_t(std::nearbyint(x));
}

} // namespace

double ZoomNavigator::framesPerColumn() const
{
    if (m_model.channels() <= 0)
        return 0;
    return double(m_model.streamBytes()) / m_model.width() / m_model.channels() / 2;
}

ZoomRect ZoomNavigator::zoomRect() const
{
    const double fpp = framesPerColumn();
    if (fpp <= 0 || m_model.isWholeFile())
        return {0, m_model.width(), false};
    const int left = int(nearest(m_model.viewStart() / fpp));
    const int right = int(nearest(m_model.viewEnd() / fpp));
    return {left, std::max(1, right - left), true};
}

void ZoomNavigator::press(Qt::MouseButton button, int x, std::int64_t nowMs, std::int64_t playPosition)
{
    m_savedPlayPos = playPosition;
    m_mouseIsDown = true;
    m_zooming = true;
    m_pressTick = nowMs;
    m_downX = x;
    m_button = button;
    const ZoomRect r = zoomRect();
    const bool onRect = x >= r.left && x < r.left + r.width;
    if (onRect) {
        m_grabOffset = x - r.left;
    } else if (button == Qt::RightButton) {
        m_grabOffset = r.width / 2;
        moveTo(x);
    }
}

void ZoomNavigator::moveTo(int x)
{
    const double fpp = framesPerColumn();
    const int w = m_model.width();
    const int rectWidth = zoomRect().width;
    const int newLeft = std::clamp(x - m_grabOffset, 0, std::max(0, w - rectWidth));
    const std::int64_t start = std::max<std::int64_t>(0, nearest(newLeft * fpp));
    const std::int64_t end = std::min(nearest((newLeft + rectWidth) * fpp), m_model.frameCount() - 1);
    m_model.setWindow(start, end);
}

bool ZoomNavigator::move(int x, std::int64_t nowMs)
{
    if (!m_mouseIsDown)
        return false;
    if (m_button == Qt::RightButton) {
        moveTo(x);
        return true;
    }
    if (m_button != Qt::LeftButton || nowMs - m_pressTick < kSelectDelayMs)
        return false;
    const double fpp = framesPerColumn();
    const int x1 = std::max(0, std::min(m_downX, x));
    const int x2 = std::min(m_model.width(), std::max(m_downX, x));
    const int width = std::max(x2 - x1, kMinSelectWidth);
    const std::int64_t start = std::max<std::int64_t>(0, nearest(x1 * fpp));
    std::int64_t end = std::min(nearest((x1 + width) * fpp), m_model.frameCount() - 1);
    if (end <= start)
        end = start + 1;
    m_model.setWindow(start, end);
    return true;
}

std::optional<std::int64_t> ZoomNavigator::release(Qt::MouseButton button, int x, std::int64_t nowMs,
                                                   int doubleClickMs)
{
    m_mouseIsDown = false;
    m_zooming = false;
    std::optional<std::int64_t> seekTo;
    if (button == Qt::LeftButton && x == m_downX
        && (!m_lastReleaseTick || nowMs - *m_lastReleaseTick > doubleClickMs)) {
        seekTo = std::int64_t(x) * (m_model.streamBytes() / m_model.width());
    }
    m_lastReleaseTick = nowMs;
    return seekTo;
}

std::int64_t ZoomNavigator::doubleClick()
{
    m_model.setWindow(0, m_model.frameCount() - 1);
    return m_savedPlayPos;
}

} // namespace loopdeck
