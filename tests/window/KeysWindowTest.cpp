// The "Keys and controllers" window in a real main window: a key pressed in
// it binds, a key in use asks (replace or cancel), the keys are kept in the
// data folder and the card names them, "Reset to defaults" gives the
// default table back.
#include "app/KeysWindow.h"
#include "app/MainWindow.h"
#include "app/UserBindings.h"
#include "control/Bindings.h"
#include "control/MidiControl.h"
#include "ui/ShortcutsWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

QString actionFor(MainWindow &w, int key, Qt::KeyboardModifiers mods = {}, KeyRow::Event event = KeyRow::Event::Down)
{
    return w.actions().actionForKey(key, mods, event, KeyFocus::Waveform);
}

} // namespace

TEST(KeysWindow, KeysPressedInTheWindowBindAskWhenTakenAndAreKept)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    {
        auto w = openQuietWindow(data);
        KeysWindow *keys = w->keysWindow();
        keys->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(keys));
        EXPECT_TRUE(keys->listedActions().contains(u"loop.toggle"_s));
        EXPECT_FALSE(keys->listedActions().contains(u"transport.show-play-pressed"_s)) << "follows Play/Pause";
        EXPECT_FALSE(keys->listedActions().contains(u"tempo.set-speed"_s)) << "a value, no key";
        QStringList asked;
        bool replace = false;
        keys->setConflictAsker([&](const QString &question) {
            asked << question;
            return replace;
        });

        // Space is Play/Pause's: asked, cancelled, nothing changes.
        keys->selectAction(u"loop.toggle"_s);
        keys->startKeyCapture(false);
        QTest::keyClick(keys->table(), Qt::Key_Space);
        EXPECT_FALSE(keys->capturing());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].contains(u"Space is the key of \u201cPlay/Pause\u201d"_s)) << asked[0].toStdString();
        EXPECT_EQ(actionFor(*w, Qt::Key_Space, {}, KeyRow::Event::Up), u"transport.play-pause"_s);
        EXPECT_EQ(actionFor(*w, Qt::Key_L), u"loop.toggle"_s);
        EXPECT_FALSE(QFile::exists(w->userBindings()->path())) << "nothing changed, nothing written";

        // Replace: Space loops, Play/Pause has no key.
        replace = true;
        keys->startKeyCapture(false);
        QTest::keyClick(keys->table(), Qt::Key_Space);
        EXPECT_EQ(asked.size(), 2);
        EXPECT_EQ(actionFor(*w, Qt::Key_Space), u"loop.toggle"_s);
        EXPECT_EQ(actionFor(*w, Qt::Key_Space, {}, KeyRow::Event::Up), QString());
        EXPECT_EQ(actionFor(*w, Qt::Key_L), QString());

        // A page-turner pedal sends Page Down: Play/Pause takes it from "Decrease pitch".
        keys->selectAction(u"transport.play-pause"_s);
        keys->startKeyCapture(false);
        QTest::keyClick(keys->table(), Qt::Key_PageDown);
        EXPECT_EQ(asked.size(), 3);
        EXPECT_TRUE(asked[2].contains(u"Decrease pitch"_s));
        EXPECT_EQ(actionFor(*w, Qt::Key_PageDown, {}, KeyRow::Event::Up), u"transport.play-pause"_s);
        // A key with a modifier, beside the action's own key.
        keys->selectAction(u"marker.insert"_s);
        keys->startKeyCapture(true);
        QTest::keyClick(keys->table(), Qt::Key_F7, Qt::ShiftModifier);
        EXPECT_EQ(actionFor(*w, Qt::Key_F7, Qt::ShiftModifier), u"marker.insert"_s);
        EXPECT_EQ(actionFor(*w, Qt::Key_M), u"marker.insert"_s) << "added beside M";
        EXPECT_EQ(asked.size(), 3);

        // The card names the user's keys.
        const QString card = w->shortcutsWindow()->textBox()->toPlainText();
        EXPECT_TRUE(card.contains(u"Play/Pause"_s + QString(23, u' ') + u"Page down"_s)) << card.toStdString();
        EXPECT_TRUE(card.contains(u"Enable/Disable Looping  Space"_s)) << card.toStdString();
        ASSERT_TRUE(closeWindow(*w));
    }
    {
        // Another start reads them back.
        auto w = openQuietWindow(data);
        EXPECT_EQ(actionFor(*w, Qt::Key_Space), u"loop.toggle"_s);
        EXPECT_EQ(actionFor(*w, Qt::Key_PageDown, {}, KeyRow::Event::Up), u"transport.play-pause"_s);
        EXPECT_EQ(actionFor(*w, Qt::Key_F7, Qt::ShiftModifier), u"marker.insert"_s);

        KeysWindow *keys = w->keysWindow();
        keys->resetToDefaults();
        EXPECT_EQ(actionFor(*w, Qt::Key_Space, {}, KeyRow::Event::Up), u"transport.play-pause"_s);
        EXPECT_EQ(actionFor(*w, Qt::Key_PageDown), u"tempo.pitch-down"_s);
        EXPECT_EQ(w->shortcutsWindow()->textBox()->toPlainText(), shortcutsCardText());
        EXPECT_TRUE(control::loadBindings(w->userBindings()->path()).bindings.keys.isEmpty());
        ASSERT_TRUE(closeWindow(*w));
    }
}

// MIDI learn in the window: the next control pressed is bound with the chosen
// gesture and kept; a control already bound with that gesture moves to the new
// action; its edges then run the action through the registry.
TEST(KeysWindow, MidiLearnBindsTheNextControlAndKeepsIt)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    auto w = openQuietWindow(data);
    KeysWindow *keys = w->keysWindow();
    control::MidiControl *midi = w->midiControl();
    ASSERT_NE(midi, nullptr);
    QStringList ran;
    for (const QString &id : w->actions().ids())
        w->actions().setHandler(id, [&ran, id] { ran << id; });

    keys->selectAction(u"loop.toggle"_s);
    keys->startMidiLearn(0);
    midi->edge({control::MidiTrigger::Kind::Controller, 0, 64, true});
    EXPECT_TRUE(ran.isEmpty()) << "a learned press runs nothing";
    keys->selectAction(u"marker.next"_s);
    keys->startMidiLearn(0);
    midi->edge({control::MidiTrigger::Kind::Controller, 0, 64, false}); // a release is not learned
    midi->edge({control::MidiTrigger::Kind::Controller, 0, 64, true});
    EXPECT_TRUE(keys->prompt()->text().contains(u"no longer"_s)) << keys->prompt()->text().toStdString();
    midi->edge({control::MidiTrigger::Kind::Controller, 0, 64, false});

    const control::BindingsLoad kept = control::loadBindings(w->userBindings()->path());
    ASSERT_EQ(kept.bindings.midi.size(), 1u);
    EXPECT_EQ(kept.bindings.midi[0].action, u"marker.next"_s);
    EXPECT_EQ(kept.bindings.midi[0].trigger,
              (control::MidiTrigger{control::MidiTrigger::Kind::Controller, 0, 64, control::MidiTrigger::Gesture::Press}));
    midi->edge({control::MidiTrigger::Kind::Controller, 0, 64, true});
    EXPECT_EQ(ran.join(u','), u"marker.next"_s);
    ASSERT_TRUE(closeWindow(*w));
}

// A bindings file with lines the player cannot read: told once at start, the
// lines kept in the file through the next change.
TEST(KeysWindow, DamagedLinesAreToldAndKept)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    const QString path = data + u"/bindings.txt"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("loopdeck-bindings 1\r\nkey loop.toggle Key_F9\r\nkey loop.double ???\r\n");
    file.close();
    auto w = openQuietWindow(data, false);
    QStringList told;
    w->setNotifier([&told](const QString &m) { told << m; });
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(u"1 line(s) of the keys and controllers could not be read"_s)) << told[0].toStdString();
    EXPECT_EQ(actionFor(*w, Qt::Key_F9), u"loop.toggle"_s);
    EXPECT_EQ(actionFor(*w, Qt::Key_D, {}, KeyRow::Event::Up), u"loop.double"_s) << "a damaged line changes no key";
    w->keysWindow()->resetToDefaults();
    EXPECT_EQ(control::loadBindings(path).bindings.unreadLines, QStringList{u"key loop.double ???"_s});
    ASSERT_TRUE(closeWindow(*w));
}

} // namespace loopdeck
