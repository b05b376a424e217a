#pragma once

#include "app/ActionRegistry.h"
#include "control/KeyChord.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace loopdeck {

namespace control {
class MidiControl;
class MidiInput;
struct MidiEdge;
} // namespace control

class UserBindings;

// "Keys and controllers": every action the user can bind, with its keys and
// its MIDI bindings. A key is changed by pressing it ("Change key…" or "Add
// key…", then the key; "Cancel" gives up); a key another action has is shown
// with that action and the user chooses to take it (Replace) or not (Cancel).
// "Reset to defaults" brings the default keys back. MIDI: the inputs, all of
// them or the chosen ones; "MIDI learn…" binds the next control pressed or
// moved (a note, a controller such as a sustain pedal, a program change) to
// the chosen action with the chosen gesture (press, long press, double
// press). Every change is put in use and kept at once (UserBindings).
//
// UI thread only.
class KeysWindow : public QDialog
{
    Q_OBJECT

public:
    // Asked when the pressed key is another action's: true to take it.
    using ConflictAsker = std::function<bool(const QString &question)>;

    KeysWindow(ActionRegistry &registry, UserBindings &bindings, QWidget *parent = nullptr);
    ~KeysWindow() override;

    void setConflictAsker(ConflictAsker asker) { m_askConflict = std::move(asker); }
    // The MIDI inputs and bindings at work (null: the MIDI part shows none).
    void setMidi(control::MidiInput *input, control::MidiControl *control);
    // Fills the list again from the registry and the bindings.
    void refresh();

    // The listed actions, in their rows' order.
    const QStringList &listedActions() const { return m_ids; }
    QTableWidget *table() const { return m_table; }
    void selectAction(const QString &id);
    // Waits for a key for the selected action (`add`: beside its keys).
    void startKeyCapture(bool add);
    bool capturing() const { return m_capturing; }
    // A key pressed while capturing (public for the tests, which also press
    // real keys).
    void takeKey(const control::KeyChord &chord);
    void cancelCapture();
    void removeKeys();
    void resetToDefaults();
    QLabel *prompt() const { return m_prompt; }

    // MIDI learn for the selected action with the gesture chosen (0 press,
    // 1 long press, 2 double press).
    void startMidiLearn(int gesture);
    void removeMidi();
    QListWidget *inputList() const { return m_inputs; }
    QCheckBox *allInputsBox() const { return m_allInputs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString selectedAction() const;
    QString captionOf(const QString &id) const;
    void updateButtons();
    void finishMidiLearn(const QString &id, int gesture, const control::MidiEdge &e);
    void showInputs();
    void inputChoiceChanged();

    ActionRegistry &m_registry;
    UserBindings &m_bindings;
    ConflictAsker m_askConflict;
    QStringList m_ids;
    QTableWidget *m_table = nullptr;
    QLabel *m_prompt = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_reset = nullptr;
    QLabel *m_midiStatus = nullptr;
    QListWidget *m_inputs = nullptr;
    QCheckBox *m_allInputs = nullptr;
    QComboBox *m_gesture = nullptr;
    QPushButton *m_learn = nullptr;
    QPushButton *m_noMidi = nullptr;
    control::MidiInput *m_midiInput = nullptr;
    control::MidiControl *m_midiControl = nullptr;
    bool m_capturing = false;
    bool m_captureAdds = false;
    QString m_captureFor;
};

} // namespace loopdeck
