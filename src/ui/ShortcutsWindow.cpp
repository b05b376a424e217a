#include "ui/ShortcutsWindow.h"
#include "ui/Theme.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

// Courier New where it exists (or the font the system maps to it); otherwise the
// system's fixed-pitch font, so the key columns stay straight.
QFont cardFont()
{
    QFont font(u"Courier New"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
    }
    return font;
}

} // namespace

void ShortcutsWindow::setCard(const QString &card)
{
    if (m_text->toPlainText() != card)
        m_text->setPlainText(card);
}

int ShortcutsWindow::widthFor(bool cut) const
{
    // Every key shows whole ("Page down", not "Page dow"), whatever the font
    // the system gives and whether a scroll bar takes its share.
    const QFontMetrics fm(m_text->font());
    int widest = 0;
    for (const QString &line : m_text->toPlainText().split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(line));
    int needed = widest + int(std::ceil(2 * m_text->document()->documentMargin())) + 2 * m_text->frameWidth() + 2;
    if (cut)
        needed += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_text);
    return std::max(kClientSize.width(), needed);
}

void ShortcutsWindow::fitHeightTo(int height)
{
    const int fitted = std::clamp(height, 100, kClientSize.height());
    // A box cut short must scroll, so it stays enabled then, still without
    // focus or selection.
    const bool cut = fitted < kClientSize.height();
    setFixedSize(widthFor(cut), fitted);
    m_text->setEnabled(cut);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setVerticalScrollBarPolicy(cut ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

ShortcutsWindow::ShortcutsWindow(const QString &card, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(u"Loopdeck - Shortcuts"_s);
    setStatusTip(u"Loopdeck keyboard shortcuts"_s);
    // Shown beside the main window, which keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kClientSize);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setEnabled(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setFont(cardFont());
    m_text->setStatusTip(statusTip());
    // The box is disabled (nothing to select or type), yet reads as bright text.
    QPalette palette = m_text->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, theme::kSlate);
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    m_text->setPalette(palette);
    m_text->setPlainText(card);
    setFixedSize(widthFor(false), kClientSize.height());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
}

void ShortcutsWindow::giveFocusBack()
{
    QWidget *target = m_focusTarget;
    if (!target)
        return;
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

void ShortcutsWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

// A key is not passed on: it only sends the focus home. That happens on its
// release, so the release does not reach the main window either (Space and X act
// on release there).
void ShortcutsWindow::keyPressEvent(QKeyEvent *event) { event->accept(); }

void ShortcutsWindow::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    giveFocusBack();
}

// Releases over the disabled text box arrive here too.
void ShortcutsWindow::mouseReleaseEvent(QMouseEvent *)
{
    giveFocusBack();
}

} // namespace loopdeck
