#pragma once

#include <QWidget>

namespace loopdeck {

// A section of the main window: a dark panel with a thin edge at the top and at
// the bottom, which the section's own controls fill.
class SectionPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SectionPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace loopdeck
