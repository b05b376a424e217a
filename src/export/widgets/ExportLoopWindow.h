#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace loopdeck {

// "Export loop": how many times the loop goes into the file (digits only, at
// most three; an empty box or "000" means once), with the length the file
// will have, and while the practice trainer is on the choice of writing the
// trainer's whole routine instead.
//
// UI thread only.
class ExportLoopWindow : public QDialog
{
    Q_OBJECT

public:
    // The length text for a count of repetitions (0 while "000" is typed),
    // or for the routine when `routine` is true.
    using LengthText = std::function<QString(int repetitions, bool routine)>;

    explicit ExportLoopWindow(QWidget *parent = nullptr);

    // Before each showing: "1" in the box; the routine box offered when
    // `trainerOn`, unticked.
    void prepare(LengthText lengthText, bool trainerOn);

    // The count the box holds: its digits as a number, 1 when empty or 0.
    int repetitions() const;
    bool wholeRoutine() const;

    QLineEdit *countEdit() const { return m_edit; }
    QLabel *lengthLabel() const { return m_length; }
    QCheckBox *routineBox() const { return m_routine; }
    QPushButton *okButton() const { return m_ok; }

private:
    void updateLength();

    LengthText m_lengthText;
    QLineEdit *m_edit;
    QLabel *m_length;
    QCheckBox *m_routine;
    QPushButton *m_ok;
};

} // namespace loopdeck
