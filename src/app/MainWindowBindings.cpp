// The user's keys and MIDI bindings: read at start, shown by the menus and the
// shortcuts card, changed in the "Keys and controllers" window.
#include "app/MainWindow.h"

#include "app/KeysWindow.h"
#include "app/UserBindings.h"
#include "control/Bindings.h"
#include "control/MidiControl.h"
#include "control/MidiInput.h"
#include "ui/ShortcutsWindow.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace loopdeck {

void MainWindow::startUserBindings()
{
    m_userBindings = std::make_unique<UserBindings>(m_actions,
                                                    m_dataFolder.filePath(QString::fromUtf16(control::kBindingsFileName)),
                                                    [this](const QString &message) { notify(message); });
    m_userBindings->setReadOnly(sharedFilesReadOnly());
    connect(m_userBindings.get(), &UserBindings::changed, this, &MainWindow::showBoundKeys);
    // A MIDI control gives its action the moment its edge reaches this thread:
    // the input's thread posts it ahead of the events waiting here (painting
    // included), and the action's handler changes the player directly.
    m_midiControl = std::make_unique<control::MidiControl>();
    connect(m_midiControl.get(), &control::MidiControl::actionGiven, this,
            [this](const QString &id) { m_actions.trigger(id); });
    m_actions.setHandler(u"settings.keys-and-controllers"_s, [this] {
        KeysWindow *w = keysWindow();
        w->show();
        w->raise();
        w->activateWindow();
    });
    m_userBindings->load();
}

KeysWindow *MainWindow::keysWindow()
{
    if (!m_keysWindow) {
        startMidiInput();
        m_keysWindow = new KeysWindow(m_actions, *m_userBindings, this);
        m_keysWindow->setMidi(m_midiInput.get(), m_midiControl.get());
    }
    return m_keysWindow;
}

control::MidiInput *MainWindow::startMidiInput()
{
    if (!m_midiInput) {
        // No MIDI binding and no keys window: no port is opened at all.
        m_midiInput = std::make_unique<control::MidiInput>();
        connect(m_midiInput.get(), &control::MidiInput::edge, m_midiControl.get(), &control::MidiControl::edge);
        const control::Bindings &b = m_userBindings->bindings();
        m_midiInput->choose(b.allMidiInputs, b.midiInputs);
    }
    return m_midiInput.get();
}

void MainWindow::showBoundKeys()
{
    const control::Bindings &b = m_userBindings->bindings();
    m_midiControl->setBindings(b.midi);
    if (!b.midi.empty() || m_midiInput)
        startMidiInput()->choose(b.allMidiInputs, b.midiInputs);
    // Every menu item that names a key of the table names the one bound now.
    for (QMenu *menu : findChildren<QMenu *>()) {
        for (QAction *item : menu->actions()) {
            QString id = item->property(kActionIdProperty).toString();
            if (id.isEmpty())
                continue;
            // The marker menu's Rename names F2's key.
            if (id == u"marker.rename-clicked"_s)
                id = ActionRegistry::idOf(KeyCommand::RenameMarker);
            for (const KeyRow &row : keyCommandTable()) {
                if (row.menuText && ActionRegistry::idOf(row.command) == id) {
                    item->setText(menuCaption(m_actions, row.command));
                    break;
                }
            }
        }
    }
    if (m_shortcuts)
        m_shortcuts->setCard(shortcutsCardText(m_actions));
}

} // namespace loopdeck
