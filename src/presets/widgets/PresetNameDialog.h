#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace loopdeck {

// The small borderless window that names a preset slot: Enter or "Save  " saves,
// Esc or "Cancel " closes without saving. At most 25 characters.
class PresetNameDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxName = 25;

    explicit PresetNameDialog(QWidget *parent = nullptr);

    // Shows the window with its top-left corner at `globalTopLeft`, the old name
    // in the edit box and the caret at its end. Does not block.
    void start(int record, const QString &name, const QPoint &globalTopLeft);
    int record() const { return m_record; }
    QLineEdit *edit() const { return m_edit; }

Q_SIGNALS:
    void saveRequested(int record, const QString &name);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save();

    QLineEdit *m_edit;
    QLabel *m_save;
    QLabel *m_cancel;
    int m_record = 0;
};

} // namespace loopdeck
