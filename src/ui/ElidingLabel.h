#pragma once

#include <QLabel>

namespace loopdeck::ui {

// A one-line label that gives way when its row is short of room: it shrinks to
// a few characters and shows its text cut where `mode` says, with "…", rather
// than being drawn over by its neighbours. text() is what it shows; fullText()
// what it was given.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void elide();

    Qt::TextElideMode m_mode;
    QString m_full;
};

} // namespace loopdeck::ui
