#pragma once

#include <QImage>
#include <QWidget>

namespace loopdeck {

// The main waveform view: shows the picture the refresh tick composed and forwards
// the mouse. Takes the keyboard focus so the player's keys reach the window.
class WaveformView : public QWidget
{
    Q_OBJECT

public:
    explicit WaveformView(QWidget *parent = nullptr);

    // The composed picture (device pixels with their ratio); null: the empty look.
    void setPicture(const QImage *picture);
    // The logical column of the mouse while it is over the view, else -1.
    int mouseColumn() const { return m_mouseColumn; }
    bool buttonHeld() const { return m_buttonHeld; }

Q_SIGNALS:
    void resized();
    void pressed(int x, Qt::MouseButton button);
    void released(int x, Qt::MouseButton button);
    // The same press with its row and modifiers; the second press of a double
    // click arrives here too, followed by doubleClicked.
    void buttonPressed(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void doubleClicked();
    void mouseMoved(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    const QImage *m_picture = nullptr;
    int m_mouseColumn = -1;
    bool m_buttonHeld = false;
};

} // namespace loopdeck
