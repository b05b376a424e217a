#pragma once

#include <QAbstractSlider>

namespace loopdeck {

// A round knob: drag up or right to turn it up, the wheel steps it, and it reports
// every change of position, also from code.
class Knob : public QAbstractSlider
{
    Q_OBJECT

public:
    explicit Knob(QWidget *parent = nullptr);
    void setHint(const QString &hint);
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint m_pressAt;
    int m_pressValue = 0;
    bool m_dragging = false;
};

} // namespace loopdeck
