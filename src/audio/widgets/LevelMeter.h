#pragma once

#include <QWidget>

namespace loopdeck {

// One output level meter: a slim vertical bar, 0 … maximum from the bottom up.
// A display only: it takes no input.
class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(int maximum, QWidget *parent = nullptr);

    int level() const { return m_level; }
    int maximum() const { return m_maximum; }
    // Clamped to 0 … maximum; repaints only when that moves the bar.
    void setLevel(int level);

    QSize sizeHint() const override { return {7, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int litPixels(int level) const;

    int m_maximum;
    int m_level = 0;
};

} // namespace loopdeck
