#include "audio/widgets/OutputDisplayView.h"

#include "audio/OutputDisplay.h"
#include "ui/Labels.h"

#include <QMouseEvent>
#include <QPainter>

namespace loopdeck {

OutputDisplayView::OutputDisplayView(OutputDisplay &display, QWidget *parent)
    : QWidget(parent)
    , m_display(display)
    , m_painter(OutputDisplay::kWidth, OutputDisplay::kHeight)
{
    setFixedSize(OutputDisplay::kWidth, OutputDisplay::kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    ui::setHint(*this, ui::hintText(u"Spectrum or oscilloscope of the sound being played\r\n\r\nClick to switch"));
    connect(&m_display, &OutputDisplay::frameReady, this, &OutputDisplayView::drawFrame);
    connect(&m_display, &OutputDisplay::shownChanged, this, qOverload<>(&QWidget::update));
}

const QImage &OutputDisplayView::picture() const
{
    return m_display.isShown() ? m_painter.frame() : m_painter.background();
}

void OutputDisplayView::drawFrame()
{
    if (m_display.mode() == OutputDisplay::Mode::Spectrum)
        m_painter.drawSpectrum(m_display.bars());
    else
        m_painter.drawScope(m_display.trace());
    update();
}

void OutputDisplayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, picture());
}

void OutputDisplayView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_display.toggleMode();
}

} // namespace loopdeck
