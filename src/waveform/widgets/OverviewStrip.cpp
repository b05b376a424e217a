/*
 * Paints two images handed in from outside, the zoom layer over the picture, and turns mouse
 * events into signals carrying x cut to whole logical pixels.
 */
#include "waveform/widgets/OverviewStrip.h"

#include "ui/Theme.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <QMouseEvent>
#include <QPainter>

namespace loopdeck {

OverviewStrip::OverviewStrip(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(WaveformRenderer::kOverviewHeight);
    // Qt no longer clears the background before a paint, so paintEvent fills the strip with a tile
    // when there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OverviewStrip::setPicture(const QImage *picture)
{
    // Only the pointer is kept: the image must outlive its use here, and null brings back the
    // tile.
    m_picture = picture;
    update();
}

void OverviewStrip::setZoomRect(const QImage &layer, int left, bool shown)
{
    m_zoomLayer = layer;
    m_zoomLeft = left;
    m_zoomShown = shown;
    update();
}

void OverviewStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_picture && !m_picture->isNull())
        p.drawImage(0, 0, *m_picture);
    else
        theme::paintTile(p, rect(), theme::kBackgroundTile);
    // Drawn last, so the layer lies over the picture or the tile.
    if (m_zoomShown && !m_zoomLayer.isNull())
        p.drawImage(m_zoomLeft, 0, m_zoomLayer);
}

void OverviewStrip::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT pressed(int(event->position().x()), event->button());
}

void OverviewStrip::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT moved(int(event->position().x()));
}

void OverviewStrip::mouseReleaseEvent(QMouseEvent *event)
{
    Q_EMIT released(int(event->position().x()), event->button());
}

void OverviewStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_EMIT doubleClicked(int(event->position().x()), event->button());
}

} // namespace loopdeck
