/*
 * Asks how often the loop is to be exported and shows the resulting length as the choice changes.
 * prepare() must run before each showing: it stores the length callback and resets the controls,
 * and each edit or tick then goes through updateLength() to that callback. The caller reads
 * repetitions() and wholeRoutine() once the dialog is accepted.
 */
#include "export/widgets/ExportLoopWindow.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;

namespace loopdeck {

ExportLoopWindow::ExportLoopWindow(QWidget *parent)
    : QDialog(parent)
    , m_edit(new QLineEdit(this))
    , m_length(new QLabel(this))
    , m_routine(new QCheckBox(u"Whole trainer routine"_s, this))
    , m_ok(new QPushButton(u"OK"_s, this))
{
    setWindowTitle(u"Export loop"_s);
    setModal(true);
    setAutoFillBackground(true);
    QPalette slate = palette();
    slate.setColor(QPalette::Window, theme::kSlate);
    slate.setColor(QPalette::WindowText, theme::kBrightText);
    setPalette(slate);

    // Digits only, at most three: what cannot be typed needs no recovery.
    m_edit->setMaxLength(3);
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), m_edit));
    m_edit->setFixedWidth(48);
    ui::setHint(*m_edit, u"How many times to repeat Loop"_s);
    ui::setHint(*m_length, u"The length of the file which will be created"_s);
    m_length->setMinimumWidth(90);
    ui::setHint(*m_routine, u"Every pass of the loop at the trainer's speed or key, from its start to its end"_s);
    m_ok->setDefault(true);
    ui::setHint(*m_ok, u"Accept and start export"_s);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(8);
    grid->addWidget(new QLabel(u"Number of repetitions:"_s, this), 0, 0);
    grid->addWidget(m_edit, 0, 1);
    grid->addWidget(new QLabel(u"Length of exported file will be:"_s, this), 1, 0);
    grid->addWidget(m_length, 1, 1);
    grid->addWidget(m_routine, 2, 0, 1, 2);
    grid->addWidget(m_ok, 3, 1);

    connect(m_edit, &QLineEdit::textChanged, this, &ExportLoopWindow::updateLength);
    connect(m_routine, &QCheckBox::toggled, this, [this](bool on) {
        // The routine brings its own number of passes, so the count box is locked while it is
        // ticked.
        m_edit->setEnabled(!on);
        updateLength();
    });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void ExportLoopWindow::prepare(LengthText lengthText, bool trainerOn)
{
    // Stored first, because the resets below can fire signals that call updateLength().
    m_lengthText = std::move(lengthText);
    m_routine->setChecked(false);
    m_routine->setVisible(trainerOn);
    m_edit->setEnabled(true);
    m_edit->setText(u"1"_s);
    // Called outright: when the box already holds "1", setText() emits no textChanged and the
    // length would stay that of the last loop.
    updateLength();
    m_edit->selectAll();
    m_edit->setFocus();
    adjustSize();
}

int ExportLoopWindow::repetitions() const
{
    // An empty text converts to 0, so "" and "000" both give 1, while "012" gives 12.
    const int n = m_edit->text().toInt();
    return n < 1 ? 1 : n;
}

bool ExportLoopWindow::wholeRoutine() const
{
    // isVisibleTo() tells whether the box was offered even while the dialog itself is still
    // hidden, as it is when prepare() runs.
    return m_routine->isVisibleTo(this) && m_routine->isChecked();
}

void ExportLoopWindow::updateLength()
{
    // The label shows the count as typed: "000" shows the length of none.
    const int typed = m_edit->text().isEmpty() ? 1 : m_edit->text().toInt();
    m_length->setText(m_lengthText ? m_lengthText(typed, wholeRoutine()) : QString());
}

} // namespace loopdeck
