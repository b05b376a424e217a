#include "ui/ColumnMenu.h"

#include "ui/Theme.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace loopdeck {

ColumnMenu::ColumnMenu(QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_grid(new QGridLayout(this))
{
    setFrameShape(QFrame::Box);
    setStyleSheet(u"loopdeck--ColumnMenu { background: %1; border: 1px solid %2; }"
                  "QPushButton { color: %3; background: transparent; border: none; text-align: left;"
                  " padding: 3px 14px 3px 10px; font-size: 12px; }"
                  "QPushButton:hover { background: %4; color: black; }"
                  "QPushButton:disabled { color: %5; }"
                  // A state-free rule, so the heading's width is measured in bold too.
                  "QPushButton#heading { font-weight: bold; }"
                  "QFrame#columnBar { background: %2; }"_s.arg(theme::kPanel.name(), theme::kFrame.name(),
                                                              theme::kBrightText.name(), theme::kAccentStrong.name(),
                                                              theme::kDisabledItem.name()));
    m_grid->setContentsMargins(2, 2, 2, 2);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(0);
}

void ColumnMenu::setItems(const QList<Item> &items)
{
    m_items = items;
    rebuild();
}

void ColumnMenu::rebuild()
{
    while (QLayoutItem *child = m_grid->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    int column = 0;
    int row = 0;
    for (const Item &item : std::as_const(m_items)) {
        if (item.newColumn && row > 0) {
            // A thin bar between columns, like a menu's column break.
            auto *bar = new QFrame(this);
            bar->setObjectName(u"columnBar"_s);
            bar->setFixedWidth(1);
            m_grid->addWidget(bar, 0, column + 1, -1, 1);
            column += 2;
            row = 0;
        }
        auto *button = new QPushButton(item.caption, this);
        button->setEnabled(item.enabled);
        if (!item.enabled)
            button->setObjectName(u"heading"_s);
        button->setToolTip(item.hint);
        button->setStatusTip(item.hint);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        if (item.caption.isEmpty())
            button->setFixedHeight(4);
        const QVariant value = item.value;
        const QString caption = item.caption;
        connect(button, &QPushButton::clicked, this, [this, value, caption] {
            hide();
            Q_EMIT triggered(value, caption);
        });
        m_grid->addWidget(button, row++, column);
    }
}

void ColumnMenu::popupBelow(QWidget *button)
{
    popup(button->mapToGlobal(QPoint(0, button->height())));
}

void ColumnMenu::popup(const QPoint &globalTopLeft)
{
    if (m_aboutToShow) {
        m_aboutToShow(m_items);
        rebuild();
    }
    adjustSize();
    QPoint at = globalTopLeft;
    if (const QScreen *screen = QWidget::screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

} // namespace loopdeck
