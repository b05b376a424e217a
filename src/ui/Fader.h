#pragma once

#include <QAbstractSlider>

#include <functional>
#include <optional>

namespace loopdeck {

// A slim vertical fader. A press sets the position from the height of the click
// (the mapping is the owner's, so each control keeps its own rule, Ctrl-click
// included); dragging keeps mapping the pointer. Reports every change of
// position, also from code.
class Fader : public QAbstractSlider
{
    Q_OBJECT

public:
    using ClickMap = std::function<int(double y, int height, Qt::KeyboardModifiers modifiers)>;

    explicit Fader(QWidget *parent = nullptr);
    void setHint(const QString &hint);
    void setClickMap(ClickMap map) { m_map = std::move(map); }
    // Where the centre line is drawn (0 dB of a band), or none.
    void setOrigin(std::optional<int> origin) { m_origin = origin; update(); }
    QSize sizeHint() const override { return {16, 100}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void mapPointer(QMouseEvent *event);

    ClickMap m_map;
    std::optional<int> m_origin;
    bool m_dragging = false;
};

} // namespace loopdeck
