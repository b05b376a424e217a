/*
 * Shows how far a running export is and passes on the wish to cancel it. start() arms the button,
 * and showProgress() moves the label and gauge until CANCEL is pressed. The button's enabled state
 * is the record of that press: once disabled, it blocks further updates and repeated requests
 * until the next start().
 */
#include "export/widgets/ExportProgressWindow.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

ExportProgressWindow::ExportProgressWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_label(new QLabel(u"Exporting 1 of 1"_s, this))
    , m_gauge(new QProgressBar(this))
    , m_cancel(new QPushButton(u"CANCEL"_s, this))
{
    setWindowTitle(u"Exporting"_s);
    setFixedWidth(260);
    setAutoFillBackground(true);
    QPalette slate = palette();
    slate.setColor(QPalette::Window, theme::kSlate);
    slate.setColor(QPalette::WindowText, theme::kBrightText);
    setPalette(slate);
    m_label->setFont(theme::labelFont(11, true));
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setFixedHeight(14);
    m_cancel->setFont(theme::labelFont(11, true));
    // Keeps Enter from pressing CANCEL as the dialog's default button.
    m_cancel->setAutoDefault(false);
    ui::setHint(*m_cancel, u"Cancel the export: the files it was writing are removed, older files stay as they were"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    column->addWidget(m_label);
    column->addWidget(m_gauge);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Disabled first, so the request goes out once per start().
        m_cancel->setEnabled(false);
        m_label->setText(u"Cancelling…"_s);
        Q_EMIT cancelRequested();
    });
}

void ExportProgressWindow::start(int n)
{
    m_cancel->setEnabled(true);
    m_label->setText(u"Exporting: 1 of %1"_s.arg(n));
    m_gauge->setValue(0);
}

void ExportProgressWindow::showProgress(int k, int n, int percent)
{
    if (!m_cancel->isEnabled())
        return; // cancelling: the count no longer moves
    m_label->setText(u"Exporting: %1 of %2"_s.arg(k).arg(n));
    m_gauge->setValue(percent);
}

// The base reject() is not called, so the dialog stays open; QDialog sends a close request through
// here too. ExportCommands hides the window when the job ends.
void ExportProgressWindow::reject()
{
    if (m_cancel->isEnabled())
        m_cancel->click();
}

} // namespace loopdeck
