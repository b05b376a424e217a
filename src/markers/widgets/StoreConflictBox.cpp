/*
 * Returns a function that asks the user in a modal message box how to settle a store conflict and
 * gives the answer as a StoreConflict value.
 */
#include "markers/widgets/StoreConflictBox.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace loopdeck {

ConflictAsker storeConflictBox(QWidget *parent, const QString &title)
{
    // The parent is captured as a bare pointer and used when the question is put, so it must still
    // exist then; the title is copied.
    return [parent, title](const QString &question) {
        QMessageBox box(QMessageBox::Warning, title, question, QMessageBox::NoButton, parent);
        QPushButton *mine = box.addButton(u"Keep mine"_s, QMessageBox::AcceptRole);
        QPushButton *theirs = box.addButton(u"Take theirs"_s, QMessageBox::DestructiveRole);
        QPushButton *merge = box.addButton(u"Merge"_s, QMessageBox::ApplyRole);
        QPushButton *cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(merge); // loses nothing of either
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == mine)
            return StoreConflict::KeepMine;
        if (box.clickedButton() == theirs)
            return StoreConflict::TakeTheirs;
        if (box.clickedButton() == merge)
            return StoreConflict::Merge;
        return StoreConflict::Cancel;
    };
}

} // namespace loopdeck
