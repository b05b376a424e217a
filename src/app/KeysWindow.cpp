/*
 * Shows the registry's bindable actions in a table and lets the user change their keys, their MIDI
 * bindings and the MIDI inputs in use. An edit copies the current Bindings, alters the copy and
 * hands it whole to UserBindings::change(); the changed signal leads back to refresh(), which
 * fills the table again. Key capture and MIDI learn share m_capturing, so only one of them waits
 * at a time and one Cancel button ends either. A key reaches takeKey() through an event filter on
 * the application, a MIDI control reaches finishMidiLearn() through the callback given to learn().
 */
#include "app/KeysWindow.h"

#include "app/UserBindings.h"
#include "app/UserKeys.h"

#include "control/MidiControl.h"
#include "control/MidiInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace loopdeck {

using control::KeyChord;

namespace {

// The order is shared with the header labels in the constructor and the texts array in refresh();
// ColumnCount must stay last, as it sizes the table.
enum Column { ActionColumn, KeysColumn, MidiColumn, ColumnCount };

// Read from the registry, not from the bindings, so it shows the keys in force. An action without
// keys gives an empty text.
QString keysText(const ActionRegistry &registry, const QString &id)
{
    QStringList labels;
    for (const KeyChord &c : chordsOf(registry, id))
        labels << c.label();
    return labels.join(u", "_s);
}

// Unlike the keys, these come from the bindings: a scan of the whole list, as one action may have
// several triggers.
QString midiText(const control::Bindings &b, const QString &id)
{
    QStringList labels;
    for (const control::MidiBinding &m : b.midi)
        if (m.action == id)
            labels << m.trigger.label();
    return labels.join(u", "_s);
}

} // namespace

KeysWindow::KeysWindow(ActionRegistry &registry, UserBindings &bindings, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_bindings(bindings)
{
    setWindowTitle(u"Keys and controllers"_s);
    setObjectName(u"keysWindow"_s);
    // The default asker, which setConflictAsker() can replace. Cancel is the default button, so an
    // Enter pressed by habit does not take the key; anything but a click on Replace counts as no.
    m_askConflict = [this](const QString &question) {
        QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Cancel, this);
        QPushButton *replace = box.addButton(u"Replace"_s, QMessageBox::AcceptRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == replace;
    };

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setHorizontalHeaderLabels({u"Action"_s, u"Keys"_s, u"MIDI"_s});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(ActionColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(KeysColumn, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(MidiColumn, QHeaderView::ResizeToContents);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &KeysWindow::updateButtons);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { startKeyCapture(false); });

    m_prompt = new QLabel(u"Choose an action, then \u201cChange key\u201d and press the key (a pedal that sends keys "
                          "binds the same way)."_s,
                          this);
    m_prompt->setWordWrap(true);

    m_change = new QPushButton(u"Change key\u2026"_s, this);
    m_add = new QPushButton(u"Add key\u2026"_s, this);
    m_remove = new QPushButton(u"No key"_s, this);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_reset = new QPushButton(u"Reset to defaults"_s, this);
    auto *close = new QPushButton(u"Close"_s, this);
    // No button takes Enter: Enter may be the key being bound.
    for (QPushButton *b : {m_change, m_add, m_remove, m_cancel, m_reset, close})
        b->setAutoDefault(false);
    connect(m_change, &QPushButton::clicked, this, [this] { startKeyCapture(false); });
    connect(m_add, &QPushButton::clicked, this, [this] { startKeyCapture(true); });
    connect(m_remove, &QPushButton::clicked, this, &KeysWindow::removeKeys);
    connect(m_cancel, &QPushButton::clicked, this, &KeysWindow::cancelCapture);
    connect(m_reset, &QPushButton::clicked, this, &KeysWindow::resetToDefaults);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_change, m_add, m_remove, m_cancel})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_reset);
    buttons->addWidget(close);

    // MIDI: learn, and the inputs.
    auto *midi = new QGroupBox(u"MIDI controllers and pedals"_s, this);
    m_midiStatus = new QLabel(midi);
    m_allInputs = new QCheckBox(u"Use every MIDI input"_s, midi);
    // Set before toggled is connected, so that building the window changes no binding;
    // showInputs() puts the real state in at the end.
    m_allInputs->setChecked(true);
    m_inputs = new QListWidget(midi);
    m_inputs->setMaximumHeight(90);
    m_gesture = new QComboBox(midi);
    // The order matters: startMidiLearn() gets the index, and finishMidiLearn() casts it to a
    // MidiTrigger::Gesture.
    m_gesture->addItems({u"Press"_s, u"Long press"_s, u"Double press"_s});
    m_learn = new QPushButton(u"MIDI learn\u2026"_s, midi);
    m_noMidi = new QPushButton(u"No MIDI"_s, midi);
    for (QPushButton *b : {m_learn, m_noMidi})
        b->setAutoDefault(false);
    connect(m_learn, &QPushButton::clicked, this, [this] { startMidiLearn(m_gesture->currentIndex()); });
    connect(m_noMidi, &QPushButton::clicked, this, &KeysWindow::removeMidi);
    connect(m_allInputs, &QCheckBox::toggled, this, &KeysWindow::inputChoiceChanged);
    connect(m_inputs, &QListWidget::itemChanged, this, &KeysWindow::inputChoiceChanged);
    auto *learnRow = new QHBoxLayout;
    learnRow->addWidget(new QLabel(u"Gesture:"_s, midi));
    learnRow->addWidget(m_gesture);
    learnRow->addWidget(m_learn);
    learnRow->addWidget(m_noMidi);
    learnRow->addStretch();
    auto *midiLayout = new QVBoxLayout(midi);
    midiLayout->addLayout(learnRow);
    midiLayout->addWidget(m_midiStatus);
    midiLayout->addWidget(m_allInputs);
    midiLayout->addWidget(m_inputs);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_prompt);
    layout->addLayout(buttons);
    layout->addWidget(midi);
    resize(680, 640);

    // The signal refills the table only. The input list is filled by showInputs(), which runs
    // here, from setMidi(), when the ports change and after a choice of inputs.
    connect(&m_bindings, &UserBindings::changed, this, &KeysWindow::refresh);
    refresh();
    showInputs();
}

// Both pointers are kept without ownership and used until the next call, so the objects must live
// that long.
void KeysWindow::setMidi(control::MidiInput *input, control::MidiControl *control)
{
    m_midiInput = input;
    m_midiControl = control;
    if (m_midiInput)
        connect(m_midiInput, &control::MidiInput::portsChanged, this, &KeysWindow::showInputs);
    showInputs();
    updateButtons();
}

void KeysWindow::showInputs()
{
    const control::Bindings &b = m_bindings.bindings();
    if (!m_midiInput || !m_midiInput->available()) {
        m_midiStatus->setText(u"No MIDI system can be reached (neither JACK nor the ALSA sequencer)."_s);
    } else {
        m_midiStatus->setText(u"MIDI inputs through %1 (a controller plugged in later appears here):"_s.arg(
            m_midiInput->systemName()));
    }
    // With port A present and A and B chosen, the list is A, then B; B has no open port and reads
    // "B (not connected)".
    QStringList names = m_midiInput ? m_midiInput->ports() : QStringList();
    // Chosen inputs not plugged in now stay chosen, and listed.
    for (const QString &name : b.midiInputs)
        if (!names.contains(name))
            names << name;
    // Setting the check box and filling the list would emit the signals tied to
    // inputChoiceChanged(), which stores the bindings and calls this method again.
    const QSignalBlocker quietList(m_inputs);
    const QSignalBlocker quietAll(m_allInputs);
    m_allInputs->setChecked(b.allMidiInputs);
    m_inputs->clear();
    const QStringList open = m_midiInput ? m_midiInput->openPorts() : QStringList();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(open.contains(name) ? name : name + u" (not connected)"_s, m_inputs);
        // The plain name is kept beside the caption, since the caption may carry the "not
        // connected" suffix and could not be matched with a port.
        item->setData(Qt::UserRole, name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(b.allMidiInputs || b.midiInputs.contains(name) ? Qt::Checked : Qt::Unchecked);
        // While every input is used, the items appear ticked but disabled: the single choices have
        // no effect then.
        if (b.allMidiInputs)
            item->setFlags(Qt::ItemIsUserCheckable);
    }
}

void KeysWindow::inputChoiceChanged()
{
    control::Bindings b = m_bindings.bindings();
    b.allMidiInputs = m_allInputs->isChecked();
    // With every input in use, the stored choice is left alone. Clearing the box reads the list as
    // it stands, where all items are still ticked: with A stored and A and B listed, the choice
    // becomes A and B, and the user unticks from there.
    if (!b.allMidiInputs) {
        b.midiInputs.clear();
        for (int i = 0; i < m_inputs->count(); ++i)
            if (m_inputs->item(i)->checkState() == Qt::Checked)
                b.midiInputs << m_inputs->item(i)->data(Qt::UserRole).toString();
    }
    m_bindings.change(b);
    showInputs();
}

void KeysWindow::startMidiLearn(int gesture)
{
    const QString id = selectedAction();
    if (id.isEmpty() || !m_midiControl || m_capturing)
        return;
    // Set before learn() is called, so that a finished learn is what clears it. No event filter is
    // installed here: keys keep their usual work while a MIDI control is awaited.
    m_capturing = true;
    m_captureFor = id;
    m_prompt->setText(u"Press or move the MIDI control for \u201c%1\u201d (or \u201cCancel\u201d)."_s.arg(captionOf(id)));
    // The id and gesture are captured by value because the table and the gesture box stay usable
    // during the wait; the binding goes to the action named in the prompt.
    m_midiControl->learn([this, id, gesture](const control::MidiEdge &e) { finishMidiLearn(id, gesture, e); });
    updateButtons();
}

void KeysWindow::finishMidiLearn(const QString &id, int gesture, const control::MidiEdge &e)
{
    m_capturing = false;
    // The clamp keeps the cast within the three gestures; a combo box with nothing chosen gives
    // -1, which becomes 0, a press.
    const control::MidiTrigger trigger{e.kind, e.channel, e.number, control::MidiTrigger::Gesture(std::clamp(gesture, 0, 2))};
    control::Bindings b = m_bindings.bindings();
    // One control and gesture gives one action: the newest binding.
    QStringList before;
    // If a pedal's press runs A and is learned for B, A's entry goes and the prompt says "(no
    // longer A)", while A's long press on that pedal stays. Learning the same trigger again for
    // the same action also drops the old entry, so no duplicate arises, but is not reported.
    std::erase_if(b.midi, [&](const control::MidiBinding &m) {
        const bool same = m.trigger.sameControl(trigger) && m.trigger.gesture == trigger.gesture;
        if (same && m.action != id)
            before << captionOf(m.action);
        return same;
    });
    b.midi.push_back({id, trigger});
    m_bindings.change(b);
    QString said = u"\u201c%1\u201d: %2"_s.arg(captionOf(id), trigger.label());
    if (!before.isEmpty())
        said += u" (no longer %1)"_s.arg(before.join(u", "_s));
    m_prompt->setText(said);
    updateButtons();
}

void KeysWindow::removeMidi()
{
    const QString id = selectedAction();
    if (id.isEmpty())
        return;
    control::Bindings b = m_bindings.bindings();
    // Takes away the action's triggers for all controls and gestures at once.
    std::erase_if(b.midi, [&](const control::MidiBinding &m) { return m.action == id; });
    m_bindings.change(b);
}

KeysWindow::~KeysWindow()
{
    // The filter sits on the application, which outlives this window. During a MIDI learn none is
    // installed, and Qt ignores the removal.
    if (m_capturing)
        qApp->removeEventFilter(this);
}

void KeysWindow::refresh()
{
    // Read first, because the selection is found through the table items, which are replaced
    // below.
    const QString selected = selectedAction();
    // m_ids and the table rows run in parallel: row n shows m_ids[n], which selectAction() relies
    // on.
    m_ids.clear();
    for (const QString &id : m_registry.ids())
        if (isListedForKeys(m_registry, id))
            m_ids << id;
    m_table->setRowCount(int(m_ids.size()));
    for (int row = 0; row < m_ids.size(); ++row) {
        const QString &id = m_ids[row];
        const QString texts[] = {captionOf(id), keysText(m_registry, id), midiText(m_bindings.bindings(), id)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // Each cell carries the id, so selectedAction() may take whichever selected item comes
            // first.
            item->setData(Qt::UserRole, id);
            m_table->setItem(row, column, item);
        }
    }
    if (!selected.isEmpty())
        selectAction(selected);
    else if (m_table->rowCount() > 0)
        m_table->selectRow(0);
    updateButtons();
}

// An id that is not listed leaves the selection as it is.
void KeysWindow::selectAction(const QString &id)
{
    const int row = int(m_ids.indexOf(id));
    if (row >= 0)
        m_table->selectRow(row);
}

// An empty string means that no row is selected; the callers test for it before they act.
QString KeysWindow::selectedAction() const
{
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
}

QString KeysWindow::captionOf(const QString &id) const
{
    // A binding may name an action the registry does not know; its id then stands in for the
    // caption.
    const ActionRegistry::Action *a = m_registry.find(id);
    return a ? a->caption : id;
}

// Must run after each change of m_capturing as well as of the selection, since the buttons depend
// on both.
void KeysWindow::updateButtons()
{
    const bool chosen = !selectedAction().isEmpty();
    m_change->setEnabled(chosen && !m_capturing);
    m_add->setEnabled(chosen && !m_capturing);
    m_remove->setEnabled(chosen && !m_capturing);
    m_reset->setEnabled(!m_capturing);
    m_cancel->setVisible(m_capturing);
    if (m_learn) {
        // Learning needs a MidiControl to listen with; removing MIDI bindings only edits the
        // stored ones and works without it.
        m_learn->setEnabled(chosen && !m_capturing && m_midiControl);
        m_noMidi->setEnabled(chosen && !m_capturing);
    }
}

void KeysWindow::startKeyCapture(bool add)
{
    const QString id = selectedAction();
    if (id.isEmpty() || m_capturing)
        return;
    m_capturing = true;
    m_captureAdds = add;
    // Fixed at the start, so selecting another row during the wait does not redirect the key.
    m_captureFor = id;
    m_prompt->setText(u"Press the key for \u201c%1\u201d (or \u201cCancel\u201d)."_s.arg(captionOf(id)));
    // Every key goes to the capture, Tab, Space and Esc included, whichever
    // widget has the focus.
    qApp->installEventFilter(this);
    updateButtons();
}

void KeysWindow::cancelCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    // Also reached from a MIDI learn, so both kinds of waiting are undone here whichever was
    // running.
    qApp->removeEventFilter(this);
    if (m_midiControl)
        m_midiControl->cancelLearn();
    m_prompt->setText(u"No key was changed."_s);
    updateButtons();
}

bool KeysWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Accepting ShortcutOverride keeps Qt from firing a shortcut for the key, so that it arrives
    // as a KeyPress. Releases are swallowed as well, or a button with the focus could react to
    // them.
    if (m_capturing && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride
                        || event->type() == QEvent::KeyRelease)) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter sees the events of the whole application; keys for other windows pass through
        // untouched.
        if (widget && widget->window() == this) {
            if (event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<QKeyEvent *>(event);
                const KeyChord chord = KeyChord::of(key->key(), key->modifiers());
                // An invalid chord or a repeat of a held key is swallowed, and the capture goes on
                // waiting.
                if (chord.isValid() && !key->isAutoRepeat())
                    takeKey(chord);
            }
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KeysWindow::takeKey(const KeyChord &chord)
{
    if (!m_capturing)
        return;
    // The capture ends before the question is asked, so keys pressed in the message box are
    // ordinary input and cannot start this method again.
    m_capturing = false;
    qApp->removeEventFilter(this);
    const QString id = m_captureFor;
    const QStringList users = actionsUsingKey(m_registry, chord, id);
    if (!users.isEmpty()) {
        QStringList captions;
        for (const QString &user : users)
            captions << u"\u201c%1\u201d"_s.arg(captionOf(user));
        // The arg() call with several arguments fills both %2 in a single pass, so a percent sign
        // inside a caption is not taken for a placeholder.
        const QString question = u"%1 is the key of %2.\r\n\r\nReplace: the key runs \u201c%3\u201d from now on and "
                                 "no longer %2.\r\nCancel: the keys stay as they are."_s.arg(
                                     chord.label(), captions.join(u" and "_s), captionOf(id));
        if (!m_askConflict(question)) {
            m_prompt->setText(u"No key was changed."_s);
            updateButtons();
            return;
        }
    }
    control::Bindings b = m_bindings.bindings();
    // Gets the same list of users that the question named, so what the user agreed to is what is
    // replaced.
    assignKey(m_registry, b, id, chord, m_captureAdds, users);
    m_bindings.change(b);
    // Composed after change(), because keysText() reads the registry and is to show the new keys.
    m_prompt->setText(u"\u201c%1\u201d: %2"_s.arg(captionOf(id), keysText(m_registry, id)));
    updateButtons();
}

void KeysWindow::removeKeys()
{
    const QString id = selectedAction();
    if (id.isEmpty())
        return;
    control::Bindings b = m_bindings.bindings();
    // Stores an empty entry instead of erasing the action's entry, so "no key" is itself recorded
    // as the user's choice.
    b.keys[id] = {};
    m_bindings.change(b);
}

void KeysWindow::resetToDefaults()
{
    m_bindings.resetKeys();
    m_prompt->setText(u"Every key is as it was at the first start."_s);
}

} // namespace loopdeck
