// The user's keys and MIDI bindings: kept in the data folder, applied on top
// of the default key table, a key taken from another action only when the user
// says so.
#include "app/UserKeys.h"
#include "common/AtomicFile.h"
#include "common/TextFile.h"
#include "control/Bindings.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using loopdeck::control::Bindings;
using loopdeck::control::KeyChord;
using loopdeck::control::MidiTrigger;

namespace loopdeck {

namespace {

// Runs the key through a dispatcher on the registry; the ids run, in order.
QStringList pressAndRelease(ActionRegistry &registry, const KeyChord &chord, KeyFocus focus = KeyFocus::Waveform)
{
    QStringList ran;
    for (const QString &id : registry.ids())
        registry.setHandler(id, [&ran, id] { ran << id; });
    KeyDispatcher keys(registry, [] { return std::int64_t(1'000'000); });
    Qt::KeyboardModifiers mods = chord.modifiers;
    if (chord.keypad)
        mods |= Qt::KeypadModifier;
    keys.press({chord.key, mods, false}, focus, KeyDispatcher::Stage::BeforeView);
    keys.press({chord.key, mods, false}, focus);
    keys.release({chord.key, mods, false}, focus);
    return ran;
}

const KeyChord kSpace{Qt::Key_Space, {}, false};
const KeyChord kPageDown{Qt::Key_PageDown, {}, false};
const KeyChord kF9{Qt::Key_F9, {}, false};
const KeyChord kCtrlShiftL{Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, false};
const KeyChord kMediaPlay{Qt::Key_MediaTogglePlayPause, {}, false};

} // namespace

// A fresh data folder has no file: the keys are the default table's.
TEST(UserKeys, NoFileGivesTheDefaultKeys)
{
    QTemporaryDir dir;
    const control::BindingsLoad load = control::loadBindings(dir.filePath(u"bindings.txt"_s));
    EXPECT_FALSE(load.found);
    ActionRegistry registry = ActionRegistry::withDefaults();
    const auto defaults = std::vector<KeyBinding>(registry.keyBindings().begin(), registry.keyBindings().end());
    applyUserKeys(registry, load.bindings);
    ASSERT_EQ(registry.keyBindings().size(), defaults.size());
    for (std::size_t i = 0; i < defaults.size(); ++i)
        EXPECT_EQ(registry.keyBindings()[i].action, defaults[i].action);
    EXPECT_EQ(pressAndRelease(registry, kSpace).join(u','),
              u"transport.show-play-pressed,transport.play-pause"_s);
}

// Keys a pedal sends, a media key, a chord with modifiers and an action with
// no default key: written, read back in another registry, and the keys run
// their actions (the pressed look of Space follows the play key); the old
// keys no longer do.
TEST(UserKeys, RemappedKeysRoundTripThroughTheDataFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bindings.txt"_s);
    ActionRegistry registry = ActionRegistry::withDefaults();
    Bindings b;
    assignKey(registry, b, u"transport.play-pause"_s, kPageDown, false, actionsUsingKey(registry, kPageDown, u"transport.play-pause"_s));
    applyUserKeys(registry, b);
    assignKey(registry, b, u"transport.play-pause"_s, kMediaPlay, true, {});
    assignKey(registry, b, u"view.file-section"_s, kCtrlShiftL, false, {});
    assignKey(registry, b, u"loop.double"_s, kF9, false, {});
    b.midi.push_back({u"loop.toggle"_s, {MidiTrigger::Kind::Controller, -1, 64, MidiTrigger::Gesture::LongPress}});
    b.allMidiInputs = false;
    b.midiInputs = {u"Pedal board MIDI 1"_s};
    QString why;
    ASSERT_TRUE(control::saveBindings(path, b, &why)) << why.toStdString();

    const control::BindingsLoad load = control::loadBindings(path);
    ASSERT_TRUE(load.found);
    EXPECT_TRUE(load.bindings.unreadLines.isEmpty()) << load.bindings.unreadLines.join(u'|').toStdString();
    EXPECT_EQ(load.bindings.keys, b.keys);
    ASSERT_EQ(load.bindings.midi.size(), 1u);
    EXPECT_EQ(load.bindings.midi[0].trigger, b.midi[0].trigger);
    EXPECT_FALSE(load.bindings.allMidiInputs);
    EXPECT_EQ(load.bindings.midiInputs, b.midiInputs);

    ActionRegistry fresh = ActionRegistry::withDefaults();
    applyUserKeys(fresh, load.bindings);
    const struct
    {
        KeyChord chord;
        QString ran;
    } cases[] = {
        {kPageDown, u"transport.show-play-pressed,transport.play-pause"_s},
        {kMediaPlay, u"transport.show-play-pressed,transport.play-pause"_s},
        {kSpace, QString()},
        {kCtrlShiftL, u"view.file-section"_s},
        {KeyChord{Qt::Key_L, Qt::ControlModifier, false}, QString()}, // Shift is part of the key
        {kF9, u"loop.double"_s},
        {KeyChord{Qt::Key_D, {}, false}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pressAndRelease(fresh, c.chord).join(u','), c.ran) << c.chord.toText().toStdString();
    // The card and the menus name the user's keys.
    EXPECT_EQ(fresh.keyLabelOf(u"transport.play-pause"_s), u"Page down or Media Play/Pause"_s);
    EXPECT_EQ(fresh.keyLabelOf(u"view.file-section"_s), u"Ctrl Shift L"_s);
    const QStringList card = shortcutsCardText(fresh).split(u'\n');
    EXPECT_TRUE(std::any_of(card.begin(), card.end(), [](const QString &line) {
        return line.startsWith(u"Double Loop length "_s) && line.endsWith(u" F9"_s);
    }));
}

// A key in use is found with its action (whatever focus it wants); taking it
// leaves the other action without it, keeping its other keys; not taking it
// changes nothing.
TEST(UserKeys, AKeyInUseIsFoundAndOnlyTakenWhenAsked)
{
    ActionRegistry registry = ActionRegistry::withDefaults();
    EXPECT_EQ(actionsUsingKey(registry, kSpace, u"loop.toggle"_s), QStringList{u"transport.play-pause"_s});
    EXPECT_EQ(actionsUsingKey(registry, kSpace, u"transport.play-pause"_s), QStringList());
    EXPECT_EQ(actionsUsingKey(registry, KeyChord{Qt::Key_Delete, {}, false}, u"loop.toggle"_s),
              (QStringList{u"marker.delete-selected"_s, u"files.remove-recent"_s}));
    EXPECT_EQ(actionsUsingKey(registry, kF9, u"loop.toggle"_s), QStringList());
    const KeyChord f{Qt::Key_F, {}, false};
    EXPECT_EQ(actionsUsingKey(registry, f, u"loop.toggle"_s), QStringList{u"loop.move-forward"_s});

    // Cancel: nothing assigned, nothing changes.
    Bindings b;
    applyUserKeys(registry, b);
    EXPECT_EQ(pressAndRelease(registry, f).join(u','), u"loop.move-forward"_s);

    // Replace: F toggles looping; moving forward keeps its keypad +.
    assignKey(registry, b, u"loop.toggle"_s, f, false, actionsUsingKey(registry, f, u"loop.toggle"_s));
    applyUserKeys(registry, b);
    EXPECT_EQ(pressAndRelease(registry, f).join(u','), u"loop.toggle"_s);
    EXPECT_EQ(pressAndRelease(registry, KeyChord{Qt::Key_Plus, {}, true}).join(u','), u"loop.move-forward"_s);
    EXPECT_EQ(pressAndRelease(registry, KeyChord{Qt::Key_L, {}, false}).join(u','), QString()) << "L was replaced";
    EXPECT_EQ(registry.keyLabelOf(u"loop.move-forward"_s), u"+"_s);
}

// Reset to defaults: the empty bindings give the default table back exactly.
TEST(UserKeys, ResetGivesTheDefaultTableBack)
{
    ActionRegistry registry = ActionRegistry::withDefaults();
    const QString card = shortcutsCardText(registry);
    Bindings b;
    assignKey(registry, b, u"loop.toggle"_s, kSpace, false, actionsUsingKey(registry, kSpace, u"loop.toggle"_s));
    applyUserKeys(registry, b);
    EXPECT_NE(shortcutsCardText(registry), card);
    applyUserKeys(registry, Bindings{});
    EXPECT_EQ(shortcutsCardText(registry), card);
    EXPECT_EQ(pressAndRelease(registry, kSpace).join(u','), u"transport.show-play-pressed,transport.play-pause"_s);
}

// Actions declared beside the key table, with their own default keys (as the
// beat grid's are when the window builds its menu), keep those keys under the
// user's bindings and get them back from a reset; they can be rebound too.
TEST(UserKeys, KeysDeclaredBesideTheTableAreDefaultsToo)
{
    ActionRegistry registry = ActionRegistry::withDefaults();
    ASSERT_TRUE(registry.add(u"test.beside"_s, u"An action declared later"_s));
    KeyRow row = registry.keyBindings().front().when;
    row.keys = {KeyRow::Key{Qt::Key_F9, false, true}, KeyRow::Key{}};
    row.mods = KeyRow::Mods::Exact;
    row.exactMods = {};
    row.event = KeyRow::Event::Down;
    row.focus = KeyRow::Focus::Any;
    ASSERT_TRUE(registry.bindKey(row, u"test.beside"_s));
    const std::size_t declared = registry.keyBindings().size();

    Bindings b;
    assignKey(registry, b, u"loop.toggle"_s, kPageDown, false, actionsUsingKey(registry, kPageDown, u"loop.toggle"_s));
    applyUserKeys(registry, b);
    EXPECT_TRUE(pressAndRelease(registry, kF9).contains(u"test.beside"_s));

    applyUserKeys(registry, Bindings{});
    EXPECT_EQ(registry.keyBindings().size(), declared);
    EXPECT_TRUE(pressAndRelease(registry, kF9).contains(u"test.beside"_s));

    Bindings moved;
    assignKey(registry, moved, u"test.beside"_s, kCtrlShiftL, false,
              actionsUsingKey(registry, kCtrlShiftL, u"test.beside"_s));
    applyUserKeys(registry, moved);
    EXPECT_FALSE(pressAndRelease(registry, kF9).contains(u"test.beside"_s));
    EXPECT_TRUE(pressAndRelease(registry, kCtrlShiftL).contains(u"test.beside"_s));
}

// Lines that cannot be read (damaged, or from a newer version) are left out,
// counted, and written back as they were with the next save.
TEST(UserKeys, DamagedLinesAreKeptAndCounted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bindings.txt"_s);
    const QStringList damaged{
        u"key loop.toggle Ctrl+Key_NoSuchKey"_s, u"midi loop.double note 17 60 press"_s,
        u"midi loop.double note 1 128 press"_s,  u"midi loop.double pitchbend 1 0 press"_s,
        u"key"_s,                                u"future-thing 1 2 3"_s,
        u"key loop.toggle Key_Shift"_s,          u"midi loop.double note 1 60 triple"_s,
    };
    QStringList lines{u"loopdeck-bindings 1"_s, u"key loop.double Key_F9"_s};
    lines += damaged;
    lines << u"midi loop.halve program 2 5 double"_s << u"# a comment"_s << QString();
    ASSERT_TRUE(writeTextLines(path, lines));

    control::BindingsLoad load = control::loadBindings(path);
    EXPECT_EQ(load.bindings.unreadLines, damaged);
    EXPECT_EQ(load.bindings.keys.value(u"loop.double"_s), QList<KeyChord>{kF9});
    EXPECT_FALSE(load.bindings.keys.contains(u"loop.toggle"_s)) << "a damaged key line changes no key";
    ASSERT_EQ(load.bindings.midi.size(), 1u);
    EXPECT_EQ(load.bindings.midi[0].trigger, (MidiTrigger{MidiTrigger::Kind::Program, 1, 5, MidiTrigger::Gesture::DoublePress}));

    load.bindings.keys[u"loop.halve"_s] = {kPageDown};
    ASSERT_TRUE(control::saveBindings(path, load.bindings));
    const control::BindingsLoad again = control::loadBindings(path);
    EXPECT_EQ(again.bindings.unreadLines, damaged);
    EXPECT_EQ(again.bindings.keys.value(u"loop.halve"_s), QList<KeyChord>{kPageDown});
}

// A failed write says why and leaves the file as it was.
TEST(UserKeys, AFailedWriteSaysWhyAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bindings.txt"_s);
    Bindings b;
    b.keys[u"loop.double"_s] = {kF9};
    ASSERT_TRUE(control::saveBindings(path, b));
    testhooks::setFileFaultHook([](testhooks::FileStep step, const QString &) { return step == testhooks::FileStep::Write ? ENOSPC : 0; });
    b.keys[u"loop.double"_s] = {kPageDown};
    QString why;
    EXPECT_FALSE(control::saveBindings(path, b, &why));
    testhooks::setFileFaultHook({});
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(control::loadBindings(path).bindings.keys.value(u"loop.double"_s), QList<KeyChord>{kF9});
}

TEST(UserKeys, ChordTextRoundTripsAndRefusesModifierOnlyKeys)
{
    for (const KeyChord &c : {kSpace, kCtrlShiftL, kMediaPlay, KeyChord{Qt::Key_Plus, Qt::AltModifier, true},
                              KeyChord{Qt::Key_F24, {}, false}})
        EXPECT_EQ(KeyChord::fromText(c.toText()), std::optional<KeyChord>(c)) << c.toText().toStdString();
    EXPECT_FALSE(KeyChord::fromText(u"Key_Control"_s));
    EXPECT_FALSE(KeyChord::fromText(u"Hyper+Key_A"_s));
    EXPECT_FALSE(KeyChord::of(Qt::Key_Shift, Qt::ShiftModifier).isValid());
}

} // namespace loopdeck
