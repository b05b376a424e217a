/*
 * Stacks the title bar, the view and the overview strip between two side margins, and reports
 * presses on those margins to its listener.
 */
#include "waveform/widgets/WaveformPanel.h"

#include "waveform/widgets/OverviewStrip.h"
#include "waveform/widgets/TitleBar.h"
#include "waveform/widgets/WaveformView.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace loopdeck {

WaveformPanel::WaveformPanel(TitleBar *titleBar, WaveformView *view, QWidget *parent)
    : QWidget(parent)
    , m_titleBar(titleBar)
    , m_view(view)
    , m_overview(new OverviewStrip(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSideFrame, 0, kSideFrame, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    // The stretch of 1 gives the view the spare height.
    column->addWidget(view, 1);
    column->addWidget(m_overview);
    // Hidden to match the controller's unchecked overview item.
    m_overview->hide();
}

void WaveformPanel::mousePressEvent(QMouseEvent *event)
{
    const int y = int(event->position().y());
    // Presses level with the title bar or the strip are not reported.
    if (y >= m_view->y() && y < m_view->y() + m_view->height())
        Q_EMIT frameClicked(int(event->position().x()), width());
    QWidget::mousePressEvent(event);
}

} // namespace loopdeck
