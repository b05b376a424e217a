#include "ui/HintsWindow.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusTipEvent>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

constexpr int kSideMargin = 8;
constexpr int kGripSize = 12;

QString ownHint()
{
    return u"Hints window.\nMove the mouse over a control to see its info\n\n"
           "Drag and resize this window by dragging its title-bar or resize grip at the bottom right"_s;
}

QFont closeFont() { return theme::labelFont(12, true); }

QString emptyText()
{
    return u"Point at any button, knob or part of the player: this window tells what it does "
           "and which key runs it.\n\nF1 shows and hides this window."_s;
}

// The dotted triangle in the bottom-right corner. It has a hint of its own; its
// presses fall through to the window, which resizes from there.
class ResizeGrip : public QWidget
{
public:
    explicit ResizeGrip(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kGripSize, kGripSize);
        setCursor(Qt::SizeFDiagCursor);
        setStatusTip(u"Drag to resize the Hints window"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int row = 0; row < 4; ++row)
            for (int col = 3 - row; col < 4; ++col)
                p.fillRect(col * 3, row * 3, 2, 2, theme::kFrame);
    }
};

} // namespace

HintsWindow::HintsWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(u"Hints - Loopdeck"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(kMinWidth, kMinHeight);
    setGeometry(kDefaultGeometry);
    setStatusTip(ownHint());
    setMouseTracking(true); // the resize cursor along the edges

    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setFont(theme::labelFont(12));
    QPalette silver = m_text->palette();
    silver.setColor(QPalette::WindowText, theme::kLightText);
    m_text->setPalette(silver);
    // Over the text the window explains itself, as over its title.
    m_text->setStatusTip(ownHint());
    m_text->setMouseTracking(true); // its moves reach the window for the edge cursor
    m_grip = new ResizeGrip(this);

    qApp->installEventFilter(this);
}

QString HintsWindow::hintText() const { return m_text->text(); }

QRect HintsWindow::closeArea() const
{
    const QFontMetrics fm(closeFont());
    const int left = width() - kSideMargin - fm.horizontalAdvance(u"Close"_s);
    const int bottom = (kTitleHeight - fm.height()) / 2 + fm.height();
    return QRect(QPoint(left, 0), QPoint(width() - 1, bottom - 1));
}

HintsWindow::DialogShowing::DialogShowing(HintsWindow *hints)
    : m_hints(hints)
{
    if (m_hints) {
        ++m_hints->m_announcedDialogs;
        m_hints->updateLayer();
    }
}

HintsWindow::DialogShowing::~DialogShowing()
{
    if (m_hints) {
        --m_hints->m_announcedDialogs;
        m_hints->updateLayer();
    }
}

void HintsWindow::updateLayer()
{
    m_dialogs.removeIf([](const QPointer<QWidget> &d) { return !d || !d->isVisible(); });
    const bool above = m_dialogs.isEmpty() && m_announcedDialogs == 0;
    if (staysAbove() == above)
        return;
    // A window changes layer by being hidden and shown again; where it stands
    // and whether it shows stay as they were.
    const bool shown = isVisible();
    const QRect place = geometry();
    m_relayering = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, above);
    if (shown)
        show();
    setGeometry(place);
    m_relayering = false;
}

bool HintsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A dialog is shown: this window steps down before the dialog reaches the
    // screen, so the dialog comes above it; it goes back up once no dialog shows.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched != this) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow()) {
            const QPointer<QWidget> shown(dialog);
            if (event->type() == QEvent::Show && !m_dialogs.contains(shown)) {
                m_dialogs.append(shown);
                connect(dialog, &QObject::destroyed, this, &HintsWindow::updateLayer, Qt::UniqueConnection);
            }
            if (event->type() == QEvent::Hide)
                m_dialogs.removeAll(shown);
            updateLayer();
        }
    }
    // A status tip climbs from the control to its window, passing here at every
    // step with the same text; an empty one (the mouse left a control) clears it.
    if (event->type() == QEvent::StatusTip) {
        const QString &tip = static_cast<QStatusTipEvent *>(event)->tip();
        if (tip != m_text->text()) {
            if (tip.isEmpty() != m_text->text().isEmpty())
                update(); // the empty window's own words come or go
            m_text->setText(tip);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HintsWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme::kWindow);
    const QRect title(0, 0, width(), kTitleHeight);
    theme::paintTile(p, title, theme::kTitleTile);

    p.setPen(theme::kBrightText);
    p.setFont(theme::labelFont(12));
    p.drawText(title.adjusted(kSideMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, u"Loopdeck hints"_s);
    p.setFont(closeFont());
    p.drawText(title.adjusted(0, 0, -kSideMargin, 0), Qt::AlignRight | Qt::AlignVCenter, u"Close"_s);

    // Empty, the window says what it is for rather than stand there black.
    if (m_text->text().isEmpty()) {
        p.setPen(theme::kLightText.darker(140));
        p.setFont(theme::labelFont(12));
        p.drawText(m_text->geometry(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, emptyText());
    }

    p.setPen(theme::kFrame);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void HintsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_text->setGeometry(kSideMargin, kTitleHeight + 6, width() - 2 * kSideMargin,
                        height() - kTitleHeight - 6 - kGripSize - 2);
    m_grip->move(width() - kGripSize - 2, height() - kGripSize - 2);
}

bool HintsWindow::inResizeEdge(const QPoint &pos) const
{
    return pos.y() >= height() - kEdgeMargin || pos.x() >= width() - kEdgeMargin;
}

void HintsWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (closeArea().contains(pos)) {
        Q_EMIT closeClicked();
        return;
    }
    const bool resize = inResizeEdge(pos);
    // The window system drags best (it knows the screens and the other windows);
    // a platform without that (no window manager, offscreen) gets the hand-made drag.
    QWindow *handle = windowHandle();
    const bool bySystem = handle
        && (resize ? handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge) : handle->startSystemMove());
    if (bySystem) {
        m_drag = Drag::None;
        return;
    }
    m_drag = resize ? Drag::Resize : Drag::Move;
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressGeometry = geometry();
}

void HintsWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    switch (m_drag) {
    case Drag::Move:
        move(m_pressGeometry.topLeft() + delta);
        return;
    case Drag::Resize:
        resize(m_pressGeometry.width() + delta.x(), m_pressGeometry.height() + delta.y());
        return;
    case Drag::None:
        if (inResizeEdge(event->position().toPoint()))
            setCursor(Qt::SizeFDiagCursor);
        else
            unsetCursor();
        return;
    }
}

void HintsWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::None;
}

void HintsWindow::forwardKey(QKeyEvent *event)
{
    QWidget *target = m_keyTarget;
    if (!target) {
        event->ignore();
        return;
    }
    if (QWidget *window = target->window(); !window->isActiveWindow())
        window->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                   event->count());
    QCoreApplication::sendEvent(target, &copy);
}

void HintsWindow::keyPressEvent(QKeyEvent *event) { forwardKey(event); }

// Keys that act on release (Space, X) need their release as well.
void HintsWindow::keyReleaseEvent(QKeyEvent *event) { forwardKey(event); }

void HintsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !m_relayering)
        Q_EMIT visibilityChanged(true);
}

void HintsWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_drag = Drag::None;
    if (!event->spontaneous() && !m_relayering)
        Q_EMIT visibilityChanged(false);
}

} // namespace loopdeck
