#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QGridLayout;

namespace loopdeck {

// A popup menu laid out in columns, each item with its own hint (status tip and
// tool tip) and value. Disabled items serve as headings; an item can start a new
// column. Hints may be refreshed each time the menu opens.
class ColumnMenu : public QFrame
{
    Q_OBJECT

public:
    struct Item
    {
        QString caption;
        QString hint;
        QVariant value;
        bool enabled = true;
        bool newColumn = false;
    };

    explicit ColumnMenu(QWidget *parent = nullptr);

    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return m_items; }
    // Called just before the menu shows, to set per-open hints.
    void setAboutToShow(std::function<void(QList<Item> &)> update) { m_aboutToShow = std::move(update); }

    // Opens with its top-left corner at a global position (below a button).
    void popupBelow(QWidget *button);
    void popup(const QPoint &globalTopLeft);

Q_SIGNALS:
    void triggered(const QVariant &value, const QString &caption);

private:
    void rebuild();

    QList<Item> m_items;
    std::function<void(QList<Item> &)> m_aboutToShow;
    QGridLayout *m_grid;
};

} // namespace loopdeck
