#pragma once

#include <QAbstractButton>

namespace loopdeck {

// A dark push or toggle button that draws its symbol itself, so it stays sharp at
// any screen scale. Step buttons use the button's auto-repeat (300 ms, then 60 ms).
class GlyphButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Glyph {
        Open, Play, Pause, Stop, Loop, Minus, Plus, Toggle, Stairs,
        Left, Right,       // small arrows of move and nudge buttons
        Halve, Double,     // the loop's length: a bar cut in two, a bar and its copy
        Split, Divide,     // equal parts of the loop; the loop repeated over the file
        Bounds, Clear,     // markers at the loop's ends; the loop cleared
        MarkerAdd, MarkerClear, Store,
        Overview, Sliders, List, // the view toggles: overview strip, effects, files
    };

    explicit GlyphButton(Glyph glyph, QWidget *parent = nullptr);

    // Hint shown in the status line and as tool tip.
    void setHint(const QString &hint);
    // Shows the button pressed without clicking it (keys press the transport).
    void showPressed(bool pressed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void paintGlyph(QPainter &painter, const QRectF &box, const QColor &colour) const;

    Glyph m_glyph;
    bool m_hovered = false;
    bool m_shownPressed = false;
};

} // namespace loopdeck
