#pragma once

#include <QDialog>

namespace loopdeck {

// The about window: the program's name, version and purpose on a picture painted
// in code. (The program has no web site of its own, so it names none.) Modal;
// any key closes it.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr QSize kClientSize{704, 254};

    explicit AboutWindow(QWidget *parent = nullptr);

    // Shows the window modally (without blocking the caller) with its centre on
    // the owner's centre.
    void showCentredOver(const QWidget *owner);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace loopdeck
