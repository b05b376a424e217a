#pragma once

#include <QImage>
#include <QWidget>

namespace loopdeck {

// The overview strip below the main view: the whole file, with the zoom rectangle
// over it. Shows what the controller composed and forwards the mouse.
class OverviewStrip : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewStrip(QWidget *parent = nullptr);

    void setPicture(const QImage *picture);
    // The zoom rectangle's layer and its left edge (logical pixels).
    void setZoomRect(const QImage &layer, int left, bool shown);

Q_SIGNALS:
    void pressed(int x, Qt::MouseButton button);
    void moved(int x);
    void released(int x, Qt::MouseButton button);
    void doubleClicked(int x, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    const QImage *m_picture = nullptr;
    QImage m_zoomLayer;
    int m_zoomLeft = 0;
    bool m_zoomShown = false;
};

} // namespace loopdeck
