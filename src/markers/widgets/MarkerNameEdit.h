#pragma once

#include <QLineEdit>

namespace loopdeck {

// The one-line box that renames a marker, floating over the waveform view. Enter
// accepts, Esc and losing the focus cancel; neither key goes on to the window, so
// typing a name never runs a player command.
class MarkerNameEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kWidth = 121;
    static constexpr int kHeight = 19;

    explicit MarkerNameEdit(QWidget *parent = nullptr);

Q_SIGNALS:
    void accepted(const QString &text);
    // Hidden without a change (Esc, focus lost); the view takes the focus back.
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace loopdeck
