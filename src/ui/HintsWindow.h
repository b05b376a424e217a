#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;

namespace loopdeck {

// A small floating window that explains the control under the mouse. Every
// control keeps its hint as its status tip; the window listens for the status-tip
// events of the whole application and shows the latest text.
//
// It never takes the keyboard: it does not accept focus, and a key that reaches it
// anyway is handed to the key target (the waveform view) as the same key, so the
// player's keys keep working. It has no frame: it is moved by its body and resized
// by its bottom and right edges, through the window system when it can and by
// hand otherwise.
class HintsWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTitleHeight = 26;
    static constexpr int kEdgeMargin = 20; // a press this close to the bottom or right edge resizes
    static constexpr int kMinWidth = 200;
    static constexpr int kMinHeight = 100;
    // The place and size of a first start and of the designed view.
    static constexpr QRect kDefaultGeometry{1, 1, 296, 295};

    explicit HintsWindow(QWidget *parent = nullptr);

    // Receives the focus and every key pressed in this window.
    void setKeyTarget(QWidget *target) { m_keyTarget = target; }
    QString hintText() const;
    // The top-right corner area that closes the window: right of the left edge of
    // "Close" and above its bottom edge.
    QRect closeArea() const;

    // The window stays above every other window, except while a dialog of the
    // application shows: then it steps down among the others, so the dialog,
    // shown after it, is never covered by it. Every QDialog is seen by itself;
    // a dialog the platform draws (a native file dialog) is announced by its
    // caller with a DialogShowing for as long as it shows.
    bool staysAbove() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
    class DialogShowing
    {
    public:
        explicit DialogShowing(HintsWindow *hints);
        ~DialogShowing();
        DialogShowing(const DialogShowing &) = delete;
        DialogShowing &operator=(const DialogShowing &) = delete;

    private:
        QPointer<HintsWindow> m_hints;
    };

Q_SIGNALS:
    // A press in the close area; the owner hides the window so its menu check follows.
    void closeClicked();
    // Shown or hidden by the program (not by the window system minimising its owner).
    void visibilityChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Drag { None, Move, Resize };

    bool inResizeEdge(const QPoint &pos) const;
    // Above every window only while no dialog shows.
    void updateLayer();
    void forwardKey(QKeyEvent *event);

    QLabel *m_text = nullptr;
    QWidget *m_grip = nullptr;
    QPointer<QWidget> m_keyTarget;
    // A drag done by hand when the window system will not move or resize us.
    Drag m_drag = Drag::None;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    QList<QPointer<QWidget>> m_dialogs; // the application's dialogs shown now
    int m_announcedDialogs = 0;         // DialogShowing guards alive
    bool m_relayering = false;          // hidden and shown again to change layer
};

} // namespace loopdeck
