/*
 * Asks for the name of one record in a small fixed-size modal window and hands the answer back by
 * signal. start() stores the record number and fills the edit box; the same number returns with
 * the typed text in saveRequested, so the caller need not remember which record it asked about.
 * Return in the edit box and a click on the save label both end in save(), while Escape and the
 * cancel label only hide the window.
 */
#include "presets/widgets/PresetNameDialog.h"

#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

PresetNameDialog::PresetNameDialog(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
    , m_edit(new QLineEdit(this))
    , m_save(new QLabel(u"Save  "_s, this))
    , m_cancel(new QLabel(u"Cancel "_s, this))
{
    setModal(true);
    setFixedSize(151, 61);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    // The dialog itself is black and the layout leaves one pixel free on each side, so the 151 by
    // 61 window shows a 149 by 59 slate panel inside a thin black frame.
    auto *panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    QPalette inner = panel->palette();
    inner.setColor(QPalette::Window, theme::kSlate);
    panel->setPalette(inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(panel);

    auto *title = new QLabel(u"Preset name:"_s, panel);
    title->setFont(theme::labelFont(11, true));
    title->setStyleSheet(ui::textColourStyle(theme::kBrightText));
    m_edit->setMaxLength(kMaxName);
    m_edit->setFont(theme::labelFont(11));
    ui::setHint(*m_edit, u"Enter preset name"_s);
    for (QLabel *l : {m_save, m_cancel}) {
        l->setFont(theme::labelFont(11, true));
        l->setStyleSheet(ui::textColourStyle(theme::kAccent));
        l->setCursor(Qt::PointingHandCursor);
        // A QLabel has no click signal, so eventFilter() watches both labels for the mouse
        // release.
        l->installEventFilter(this);
    }
    ui::setHint(*m_save, u"Save preset overwriting existing  one if any"_s);
    ui::setHint(*m_cancel, u"Exit without saving"_s);

    connect(m_edit, &QLineEdit::returnPressed, this, &PresetNameDialog::save);

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(1);
    column->addWidget(title);
    column->addWidget(m_edit);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_save);
    row->addWidget(m_cancel);
    column->addLayout(row);
}

void PresetNameDialog::start(int record, const QString &name, const QPoint &globalTopLeft)
{
    m_record = record;
    m_edit->setText(name.left(kMaxName));
    m_edit->setCursorPosition(int(m_edit->text().size()));
    move(globalTopLeft);
    show();
    raise();
    activateWindow();
    m_edit->setFocus();
}

// The window is hidden before the signal goes out, so receivers run with the dialog already
// closed. The text is passed on as typed, even when empty.
void PresetNameDialog::save()
{
    const QString name = m_edit->text();
    hide();
    Q_EMIT saveRequested(m_record, name);
}

void PresetNameDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter saves through the edit box; the dialog's default button must not act.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    // Handled here so that the key does not reach QDialog, which would reject the dialog.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool PresetNameDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_save) {
            save();
            return true;
        }
        if (watched == m_cancel) {
            hide();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace loopdeck
