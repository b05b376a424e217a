#include "ui/ElidingLabel.h"

#include <QFontMetrics>

#include <algorithm>

namespace loopdeck::ui {

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString &text)
{
    m_full = text;
    updateGeometry();
    elide();
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_full) + 2 * margin() + 1, QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for a few letters and the dots, never more than the whole text.
    const QFontMetrics fm(font());
    return {std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("Abc\u2026"))), QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    elide();
}

void ElidingLabel::elide()
{
    // Until it is laid out it shows everything; the layout's resize cuts it.
    const int room = width() - 2 * margin();
    const QFontMetrics fm = fontMetrics();
    setText(!isVisible() || fm.horizontalAdvance(m_full) <= room ? m_full : fm.elidedText(m_full, m_mode, std::max(0, room)));
}

} // namespace loopdeck::ui
