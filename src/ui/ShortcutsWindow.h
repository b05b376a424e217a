#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace loopdeck {

// The reference card of the player's keys, in a small always-on-top window beside
// the main window. It only shows text: a key pressed in it runs nothing, and the
// key's release or a mouse release in it hands the focus back to the focus target
// (the waveform view), where the next key works.
class ShortcutsWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kClientSize{369, 831};

    // `card`: the text it shows, one command a line in a fixed-pitch font.
    explicit ShortcutsWindow(const QString &card, QWidget *parent = nullptr);

    void setFocusTarget(QWidget *target) { m_focusTarget = target; }
    // Makes the card at most `height` tall (never taller than designed); a card
    // cut short scrolls.
    void fitHeightTo(int height);
    QPlainTextEdit *textBox() const { return m_text; }
    // Shows another card (the user's keys changed).
    void setCard(const QString &card);

Q_SIGNALS:
    // Closed, by its close button or by the program.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void giveFocusBack();

    // The width the widest line needs (at least kClientSize's), with room for
    // the scroll bar when the card is cut short.
    int widthFor(bool cut) const;

    QPlainTextEdit *m_text = nullptr;
    QPointer<QWidget> m_focusTarget;
};

} // namespace loopdeck
