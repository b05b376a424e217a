#pragma once

#include <QLineEdit>

namespace loopdeck {

// The file list's filter box. It keeps every key it has a use for (letters,
// Space, Ctrl+A, Home, End, Delete, the arrows, undo, copy and paste); a key
// held with Ctrl that it has no use for hands the keys to the file list, so a
// second Ctrl+D there clears the list's marks.
class FilterEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

Q_SIGNALS:
    void unusedCtrlKey();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace loopdeck
