#include "audio/widgets/OutputDisplayView.h"

#include "audio/OutputDisplay.h"
#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStatusTipEvent>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace loopdeck {

namespace {

constexpr int kLeftMeter = 0;
constexpr int kRightMeter = 1;
constexpr int kArea = 2;

} // namespace

OutputDisplayView::OutputDisplayView(OutputDisplay &display, QWidget *parent)
    : QWidget(parent)
    , m_display(display)
    , m_painter(OutputDisplay::kWidth, OutputDisplay::kHeight)
{
    setFixedSize(2 * (kMeterWidth + kGap) + OutputDisplay::kWidth, OutputDisplay::kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // The hint follows the part under the mouse (see event()); this one is what
    // the hints window shows on entering.
    setStatusTip(hintOf(kArea));
    connect(&m_display, &OutputDisplay::frameReady, this, &OutputDisplayView::drawFrame);
    connect(&m_display, &OutputDisplay::shownChanged, this, [this] { repaintSoon(areaRect()); });
    connect(&m_display, &OutputDisplay::levelsChanged, this, &OutputDisplayView::setLevels);
}

const QImage &OutputDisplayView::picture() const
{
    return m_display.isShown() ? m_painter.frame() : m_painter.background();
}

QRect OutputDisplayView::areaRect() const
{
    return {kMeterWidth + kGap, 0, OutputDisplay::kWidth, OutputDisplay::kHeight};
}

QRect OutputDisplayView::meterRect(int side) const
{
    const int x = side == kLeftMeter ? 0 : width() - kMeterWidth;
    return {x, 0, kMeterWidth, height()};
}

int OutputDisplayView::litPixels(int level) const
{
    return int(qint64(std::max(0, height() - 2)) * std::clamp(level, 0, OutputDisplay::kMeterMax)
               / OutputDisplay::kMeterMax);
}

void OutputDisplayView::drawFrame()
{
    const QRect changed = m_display.mode() == OutputDisplay::Mode::Spectrum ? m_painter.drawSpectrum(m_display.bars())
                                                                           : m_painter.drawScope(m_display.trace());
    // A frame with no beat since the one before (the window stopped beating)
    // goes at once, with whatever still waits.
    m_waitForBeat = std::exchange(m_beatSeen, false);
    repaintSoon(changed.translated(areaRect().topLeft()));
}

void OutputDisplayView::beat()
{
    m_beatSeen = true;
    putWaitingOnScreen();
}

void OutputDisplayView::repaintSoon(const QRect &changed)
{
    m_waiting += changed;
    // Only a playing area's frames wait: the last frame before a pause, and the
    // meters dropping to 0, go at once, since the window may stop beating then.
    if (!m_waitForBeat || !m_display.isShown())
        putWaitingOnScreen();
}

void OutputDisplayView::putWaitingOnScreen()
{
    if (m_waiting.isEmpty())
        return;
    update(m_waiting);
    m_waiting = QRegion();
}

void OutputDisplayView::setLevels(int left, int right)
{
    const std::array<int, 2> levels{left, right};
    for (int side : {kLeftMeter, kRightMeter}) {
        int &now = m_levels[std::size_t(side)];
        const int level = std::clamp(levels[std::size_t(side)], 0, OutputDisplay::kMeterMax);
        // Most changes of level move no pixel: those need no repaint.
        if (litPixels(level) != litPixels(now))
            repaintSoon(meterRect(side));
        now = level;
    }
}

void OutputDisplayView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect area = areaRect();
    const QRect dirtyArea = event->rect() & area;
    if (!dirtyArea.isEmpty())
        p.drawImage(dirtyArea.topLeft(), picture(), dirtyArea.translated(-area.topLeft()));

    for (int side : {kLeftMeter, kRightMeter}) {
        const QRect meter = meterRect(side);
        if (!event->rect().intersects(meter))
            continue;
        const QRect inside = meter.adjusted(1, 1, -1, -1);
        p.fillRect(meter, theme::kPanelEdge);
        p.fillRect(inside, theme::kNightSky);
        const int lit = litPixels(m_levels[std::size_t(side)]);
        if (lit <= 0)
            continue;
        // The colour runs from the waveform's blue to the accent towards full scale.
        QLinearGradient g(0, inside.bottom(), 0, inside.top());
        g.setColorAt(0, theme::kLoopWave);
        g.setColorAt(0.75, theme::kLoopWave);
        g.setColorAt(1, theme::kAccentStrong);
        p.fillRect(QRect(inside.left(), inside.bottom() - lit + 1, inside.width(), lit), g);
    }
    // The gaps between the meters and the area: one dark panel holds all three.
    for (const QRect &r : {QRect(kMeterWidth, 0, kGap, height()), QRect(area.right() + 1, 0, kGap, height())})
        if (event->rect().intersects(r))
            p.fillRect(r, theme::kPanelEdge);
}

int OutputDisplayView::partAt(const QPoint &pos) const
{
    if (areaRect().contains(pos))
        return kArea;
    if (meterRect(kLeftMeter).contains(pos))
        return kLeftMeter;
    if (meterRect(kRightMeter).contains(pos))
        return kRightMeter;
    return -1;
}

QString OutputDisplayView::hintOf(int part) const
{
    switch (part) {
    case kLeftMeter: return ui::hintText(u"Output level, left");
    case kRightMeter: return ui::hintText(u"Output level, right");
    case kArea: return ui::hintText(u"Spectrum or oscilloscope of the sound being played\r\n\r\nClick to switch");
    default: return {};
    }
}

bool OutputDisplayView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int part = partAt(help->pos());
        if (part < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hintOf(part), this, part == kArea ? areaRect() : meterRect(part));
        return true;
    }
    return QWidget::event(event);
}

void OutputDisplayView::mouseMoveEvent(QMouseEvent *event)
{
    // The hints window follows the part under the mouse, as it would separate widgets.
    const int part = partAt(event->position().toPoint());
    if (part != m_hoveredPart && part >= 0) {
        m_hoveredPart = part;
        setCursor(part == kArea ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QStatusTipEvent tip(hintOf(part));
        QCoreApplication::sendEvent(this, &tip);
    }
    QWidget::mouseMoveEvent(event);
}

void OutputDisplayView::leaveEvent(QEvent *event)
{
    m_hoveredPart = -1;
    QWidget::leaveEvent(event);
}

void OutputDisplayView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || partAt(event->position().toPoint()) != kArea) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_display.toggleMode();
}

void OutputDisplayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (window() != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window();
        m_window->installEventFilter(this);
    }
    updateWatched();
}

void OutputDisplayView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateWatched();
}

bool OutputDisplayView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        updateWatched();
    return QWidget::eventFilter(watched, event);
}

void OutputDisplayView::updateWatched()
{
    const bool seen = isVisible() && !(m_window && m_window->isMinimized());
    m_display.setWatched(seen);
    // What was missed while unseen is drawn whole on the next frame.
    if (seen)
        update();
}

} // namespace loopdeck
