/*
 * Builds the entries of three pop-up menus as plain lists, with two columns that run from the
 * neutral value outwards, down in the first and up in the second. An entry carries the number its
 * choice stands for, so captions and hints are text for the reader and need no parsing. The
 * fine-tune list gets its hints from a separate pass over the finished list, which can be run
 * again on the same list.
 */
#include "audio/widgets/ShiftMenus.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace loopdeck {

QList<ColumnMenu::Item> speedMenuItems()
{
    QList<ColumnMenu::Item> items;
    for (int column = 0; column < 2; ++column) {
        for (int i = 0; i <= 10; ++i) {
            // The columns differ in step: i = 3 gives 85 % in the first and 130 % in the second,
            // stored as the offsets -15 and 30.
            const int percent = column == 0 ? 100 - 5 * i : 100 + 10 * i;
            ColumnMenu::Item item;
            item.value = percent - 100;
            if (i == 0) {
                item.caption = u"Original Speed"_s;
                item.hint = u"Set speed to original speed"_s;
                item.newColumn = column == 1;
            } else {
                item.caption = QString::number(percent) + u'%';
                item.hint = u"Set speed to "_s + item.caption;
            }
            items.append(item);
        }
    }
    return items;
}

QList<ColumnMenu::Item> pitchMenuItems()
{
    QList<ColumnMenu::Item> items;
    for (int column = 0; column < 2; ++column) {
        for (int n = 0; n <= 12; ++n) {
            ColumnMenu::Item item;
            // The sign is applied to the int, so n = 0 gives a plain 0.0 in both columns.
            item.value = double(column == 0 ? -n : n);
            if (n == 0) {
                item.caption = u"Original Pitch"_s;
                item.hint = u"Set to original pitch"_s;
                item.newColumn = column == 1;
            } else if (column == 0) {
                item.caption = u"-"_s + QString::number(n);
                item.hint = u"Decrease pitch by "_s + QString::number(n);
            } else {
                item.caption = u"+"_s + QString::number(n);
                item.hint = u"Increase pitch by "_s + item.caption;
            }
            items.append(item);
        }
    }
    return items;
}

QList<ColumnMenu::Item> fineTuneMenuItems()
{
    QList<ColumnMenu::Item> items;
    items.append({u"Fine tune in semitones"_s, QString(), QVariant(), false, false});
    items.append({u"0.0"_s, QString(), 0.0, true, false});
    for (int i = 1; i <= 9; ++i)
        items.append({u"-0."_s + QString::number(i), QString(), -0.1 * i, true, false});
    // Like the heading above, this entry has no value, and refreshFineTuneHints leaves both alone.
    items.append({QString(), QString(), QVariant(), false, true});
    items.append({u"0.0"_s, QString(), 0.0, true, false});
    for (int i = 1; i <= 9; ++i)
        items.append({u"0."_s + QString::number(i), QString(), 0.1 * i, true, false});
    refreshFineTuneHints(items);
    return items;
}

void refreshFineTuneHints(QList<ColumnMenu::Item> &items)
{
    for (ColumnMenu::Item &item : items) {
        if (!item.value.isValid())
            continue;
        // 0.1 * i is not exact in binary, so the product is rounded: -0.1 * 3 gives -30 cents.
        const auto cents = qint64(std::llround(item.value.toDouble() * 100));
        item.hint = u"Set fine tune to "_s + QString::number(cents) + u" cents"_s + u"\n"_s
            + u"a cent is 1/100 of a semitone"_s;
    }
}

} // namespace loopdeck
