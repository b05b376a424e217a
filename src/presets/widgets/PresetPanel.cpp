/*
 * Draws a foldable grid of preset slots and turns mouse presses on them into requests to load or
 * save a record. Each slot tells a short click from a hold with its own single-shot timer and
 * reports either one with its record number. The panel passes short clicks on as loadRequested,
 * and answers a hold by opening the one name dialog that all slots share. The name that comes back
 * is put on the slot first and then sent out as saveRequested; loading and storing are left to
 * whoever receives the signals.
 */
#include "presets/widgets/PresetPanel.h"

#include "presets/widgets/PresetNameDialog.h"
#include "ui/Labels.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

const QString kSlotHint =
    u"Presets\r\n-Click a preset name to load that preset\r\n-Click and hold mouse to save current adjustments "
    "(pitch, tempo, effects, volume) as a new preset or rename existing one\r\n\r\nPreset name can be longer than "
    "there is space in slots but only first letters are shown. To see full preset name move the mouse over it and "
    "see it in the white label above"_s;

} // namespace

PresetSlotButton::PresetSlotButton(int record, QWidget *parent)
    : QAbstractButton(parent)
    , m_record(record)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(theme::labelFont(10, true));
    ui::setHint(*this, ui::hintText(kSlotHint));
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    // The flag is set before held goes out, so the release that ends this press is not also taken
    // for a click. The slot is raised here too, because the hold is over even though the mouse
    // button is still down.
    connect(&m_hold, &QTimer::timeout, this, [this] {
        if (!isDown())
            return;
        m_heldFired = true;
        setDown(false);
        Q_EMIT held(m_record);
    });
}

// The whole name is kept and only the caption is cut. A name of 8 characters is shown in full; one
// of 9 becomes its first 7 and an ellipsis, which is 8 again.
void PresetSlotButton::setFullName(const QString &name)
{
    m_name = name;
    // A cut name says so; the whole name shows in the line above the slots.
    setText(name.size() > kCaptionLength ? name.left(kCaptionLength - 1) + u'…' : name);
    update();
}

void PresetSlotButton::setLoaded(bool loaded)
{
    // showLoaded() calls this on every slot, so the early return limits repainting to the slots
    // whose mark changes.
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    update();
}

QSize PresetSlotButton::sizeHint() const { return {48, 19}; }

// QAbstractButton's own press and release handling is not called, so the mouse does not produce
// clicked(); clickedShort and held take its place.
void PresetSlotButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_heldFired = false;
    setDown(true);
    m_hold.start();
}

void PresetSlotButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stopping the timer first settles the press as short: released after 300 ms it gives
    // clickedShort, while at 700 ms held has already gone out at 600 and nothing more follows. A
    // release outside the slot gives no click.
    m_hold.stop();
    const bool wasDown = isDown();
    setDown(false);
    if (!m_heldFired && wasDown && rect().contains(event->position().toPoint()))
        Q_EMIT clickedShort(m_record);
    m_heldFired = false;
}

void PresetSlotButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    Q_EMIT hovered(m_record, true);
    QAbstractButton::enterEvent(event);
}

void PresetSlotButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    Q_EMIT hovered(m_record, false);
    QAbstractButton::leaveEvent(event);
}

void PresetSlotButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the border on whole
    // pixels and keeps it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    // Pressed wins over loaded, and loaded over hovered. The border and text colours below depend
    // on the loaded mark alone, so a loaded slot keeps them while pressed.
    if (isDown()) {
        face.setColorAt(0, theme::kFacePressed.top);
        face.setColorAt(1, theme::kFacePressed.bottom);
    } else if (m_loaded) {
        face.setColorAt(0, theme::kSlotCurrent.top);
        face.setColorAt(1, theme::kSlotCurrent.bottom);
    } else {
        const theme::Gradient &look = m_hovered ? theme::kSlotHovered : theme::kSlotRaised;
        face.setColorAt(0, look.top);
        face.setColorAt(1, look.bottom);
    }
    p.setPen(QPen(m_loaded ? theme::kAccentStrong : theme::kPanelEdge, 1));
    p.setBrush(face);
    p.drawRoundedRect(r, 3, 3);
    p.setFont(font());
    p.setPen(m_loaded ? theme::kAccent : theme::kBrightText);
    p.drawText(rect(), Qt::AlignCenter, text());
}

PresetPanel::PresetPanel(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_line(new QLabel(kLine, this))
    , m_grid(new QWidget(this))
    , m_handle(new QLabel(this))
    , m_dialog(new PresetNameDialog(this))
{
    // Only the title itself folds the slots away, and it shows which way it
    // goes; folded, a handle in their place says how to bring them back.
    m_title->setFont(theme::labelFont(11, true));
    m_title->setStyleSheet(ui::textColourStyle(theme::kLightText));
    m_title->setCursor(Qt::PointingHandCursor);
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_title->installEventFilter(this);
    m_handle->setText(u"\u25B8 The 21 preset slots are hidden: click here to show them"_s);
    m_handle->setFont(theme::labelFont(10, true));
    m_handle->setStyleSheet(u"QLabel { color: %1; border: 1px dashed %2; padding: 3px 6px; }"_s.arg(
        theme::kAccent.name(), theme::kFrame.name()));
    m_handle->setCursor(Qt::PointingHandCursor);
    m_handle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ui::setHint(*m_handle, u"Show the preset slots again (a click on PRESETS hides and shows them)"_s);
    m_handle->installEventFilter(this);
    m_handle->hide();
    m_line->setFont(theme::labelFont(10));
    m_line->setStyleSheet(ui::textColourStyle(theme::kBrightText));
    // An explicit minimum replaces the label's own, which grows with its text; a long preset name
    // in the line therefore cannot force the panel wider. Zero would count as not set.
    m_line->setMinimumWidth(1);

    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // Records count from 1 along the rows, the array from 0: row 2, column 3 is record 18
            // at index 17, and the last slot is record 21 at index 20.
            const int record = 1 + row * kColumns + column;
            auto *b = new PresetSlotButton(record, m_grid);
            b->setFixedSize(b->sizeHint());
            m_slots[std::size_t(record - 1)] = b;
            grid->addWidget(b, row, column);
            connect(b, &PresetSlotButton::clickedShort, this, [this, b](int k) {
                // An empty slot does nothing.
                if (!b->text().isEmpty())
                    Q_EMIT loadRequested(k);
            });
            // Unlike a click, a hold also works on an empty slot. The dialog gets the full name,
            // not the cut caption, and opens over the slot's top-left corner.
            connect(b, &PresetSlotButton::held, this, [this, b](int k) {
                m_dialog->start(k, b->fullName(), b->mapToGlobal(QPoint(0, 0)));
            });
            connect(b, &PresetSlotButton::hovered, this, [this, b](int, bool inside) {
                if (inside && !b->fullName().isEmpty())
                    m_line->setText(kLine + u"  ("_s + b->fullName() + u')');
                else
                    m_line->setText(kLine);
            });
        }
    }
    connect(m_dialog, &PresetNameDialog::saveRequested, this, [this](int k, const QString &name) {
        setName(k, name);
        Q_EMIT saveRequested(k, name);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_title);
    column->addWidget(m_line);
    column->addSpacing(3);
    column->addWidget(m_grid);
    column->addWidget(m_handle);
    column->addStretch(1);
    // Gives the title its first text and hint, so it has to run after the widgets it shows and
    // hides exist.
    setFolded(false);
}

// Every slot is rewritten: with five names, records 1 to 5 get them and 6 to 21 become empty.
// Names past the last slot are ignored.
void PresetPanel::setNames(const QStringList &names)
{
    for (int k = 1; k <= kRows * kColumns; ++k)
        setName(k, k - 1 < names.size() ? names.at(k - 1) : QString());
}

void PresetPanel::setName(int record, const QString &name)
{
    // slot() indexes the array without a check, so records out of range are dropped here.
    if (record >= 1 && record <= kRows * kColumns)
        slot(record)->setFullName(name);
}

// At most one slot carries the mark; a number that matches no slot, such as 0, clears it
// everywhere.
void PresetPanel::showLoaded(int record)
{
    for (PresetSlotButton *b : m_slots)
        b->setLoaded(b->record() == record);
}

void PresetPanel::setFolded(bool folded)
{
    m_folded = folded;
    m_grid->setVisible(!folded);
    m_line->setVisible(!folded);
    m_handle->setVisible(folded);
    m_title->setText(folded ? u"PRESETS \u25B8"_s : u"PRESETS \u25BE"_s);
    ui::setHint(*m_title, folded ? u"Presets are hidden: click to show the preset slots"_s
                                 : ui::hintText(kSlotHint) + u"\r\n\r\nClick PRESETS to hide the preset slots"_s);
}

bool PresetPanel::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_title || watched == m_handle) && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The handle can only unfold, while the title switches between both states.
        setFolded(watched == m_handle ? false : !m_folded);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace loopdeck
