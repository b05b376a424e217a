#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace loopdeck {

// The small window an export shows while it runs: "Exporting: k of n" (or the
// pass of a loop), a gauge of the output under way, and CANCEL. It only shows;
// the export runs elsewhere and learns of CANCEL through cancelRequested().
//
// UI thread only.
class ExportProgressWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ExportProgressWindow(QWidget *parent = nullptr);

    // Before each export: "Exporting: 1 of n", the gauge empty, CANCEL armed.
    void start(int n);
    // Output (or pass) k of n, `percent` of it done.
    void showProgress(int k, int n, int percent);

    QLabel *label() const { return m_label; }
    QProgressBar *gauge() const { return m_gauge; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void cancelRequested();

protected:
    // Esc is CANCEL; the window itself closes only when its export has ended.
    void reject() override;

private:
    QLabel *m_label;
    QProgressBar *m_gauge;
    QPushButton *m_cancel;
};

} // namespace loopdeck
