#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;

namespace loopdeck {

// The about window: the program's name, version and purpose on a picture painted
// in code, and the address of its web site. Modal; any key closes it, and a click
// on the address opens the site in the default browser and closes it.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr QSize kClientSize{704, 254};

    explicit AboutWindow(QWidget *parent = nullptr);

    static QUrl siteUrl();
    QLabel *siteLabel() const { return m_site; }
    // Shows the window modally (without blocking the caller) with its centre on
    // the owner's centre.
    void showCentredOver(const QWidget *owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_site = nullptr;
};

} // namespace loopdeck
