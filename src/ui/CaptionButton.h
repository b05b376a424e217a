#pragma once

#include <QAbstractButton>

namespace loopdeck {

// A value shown in an inset box; a click usually opens a menu of choices.
class CaptionButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CaptionButton(QWidget *parent = nullptr);
    void setHint(const QString &hint);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace loopdeck
