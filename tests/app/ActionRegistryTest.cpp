/*
 * Builds the default registry in each test and checks it from a different side: the declared ids,
 * the keys bound to them, the way from a key to a handler, and the texts that name the keys. Ids
 * are the link between these parts: a binding, a handler and a caption each belong to an id, and
 * the key commands are turned into ids by idOf. Tests that change a registry work on their own
 * object, so they can run in any order.
 */
#include "app/ActionRegistry.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck {

// Stored bindings will name actions by id: these must exist under these
// names, whatever else changes.
TEST(ActionRegistry, IdsAreUniqueAndTheKnownOnesStay)
{
    const ActionRegistry r = ActionRegistry::withDefaults();
    const QStringList ids = r.ids();
    // A set drops repeats, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    struct Known
    {
        QString id;
        KeyCommand command;
    };
    const Known known[] = {
        {u"transport.play-pause"_s, KeyCommand::PlayPause},   {u"transport.restart"_s, KeyCommand::Restart},
        {u"loop.toggle"_s, KeyCommand::Looping},              {u"loop.double"_s, KeyCommand::DoubleLoop},
        {u"marker.next"_s, KeyCommand::NextMarker},           {u"marker.insert"_s, KeyCommand::InsertMarker},
        {u"tempo.speed-up"_s, KeyCommand::SpeedUp},           {u"waveform.overview"_s, KeyCommand::Overview},
        {u"help.shortcuts"_s, KeyCommand::ShortcutsWindow},   {u"files.next-song"_s, KeyCommand::NextSong},
    };
    for (const Known &k : known) {
        EXPECT_EQ(ActionRegistry::idOf(k.command), k.id);
        // Ends the test on a missing id, since the next line dereferences the result.
        ASSERT_NE(r.find(k.id), nullptr) << k.id.toStdString();
        EXPECT_FALSE(r.find(k.id)->caption.isEmpty());
    }
    for (const QString &id : {u"transport.play"_s, u"transport.pause"_s, u"transport.stop"_s, u"files.next"_s,
                             u"files.previous"_s, u"app.quit"_s, u"file.open"_s, u"window.raise"_s,
                             u"trainer.missed-it"_s})
        EXPECT_NE(r.find(id), nullptr) << id.toStdString();

    // A second declaration of an id, or an empty one, changes nothing.
    ActionRegistry copy = r;
    // The id exists, so the call must fail and leave the first caption in place; the comparison
    // with r below would show "Other" if it had been taken over.
    EXPECT_FALSE(copy.add(u"loop.toggle"_s, u"Other"_s));
    EXPECT_FALSE(copy.add(QString(), u"Nameless"_s));
    EXPECT_EQ(copy.ids(), ids);
    EXPECT_EQ(copy.find(u"loop.toggle"_s)->caption, r.find(u"loop.toggle"_s)->caption);
}

// No two bindings share a key under the same conditions, each names a declared
// action, and every key command has exactly one binding.
TEST(ActionRegistry, EveryDefaultKeyRunsExactlyOneAction)
{
    const ActionRegistry r = ActionRegistry::withDefaults();
    std::vector<std::tuple<int, bool, KeyRow::Mods, KeyRow::Event, KeyRow::Focus, bool>> seen;
    for (const KeyBinding &b : r.keyBindings()) {
        EXPECT_NE(r.find(b.action), nullptr) << b.action.toStdString();
        for (const KeyRow::Key &k : b.when.keys) {
            // Zero marks an unused key slot. Counted as a key, the empty slots of two rows with
            // equal conditions would look like a double binding.
            if (k.key == 0)
                continue;
            const auto trigger = std::tuple{k.key, k.keypad, b.when.mods, b.when.event, b.when.focus, b.when.beforeView};
            EXPECT_EQ(std::count(seen.begin(), seen.end(), trigger), 0) << "key " << k.key << " bound twice";
            seen.push_back(trigger);
        }
    }
    // Goes the other way, from the command to its id to its bindings. A row with two keys still
    // counts as one binding.
    for (const KeyRow &row : keyCommandTable())
        EXPECT_EQ(r.keysOf(ActionRegistry::idOf(row.command)).size(), 1u) << int(row.command);

    // The lookup both ways, where one key runs different actions by its
    // modifiers, its focus or whether it goes down or up.
    using E = KeyRow::Event;
    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        E event;
        KeyFocus focus;
        QString action;
    };
    const Case cases[] = {
        {Qt::Key_Space, {}, E::Down, KeyFocus::Other, u"transport.show-play-pressed"_s},
        {Qt::Key_Space, {}, E::Up, KeyFocus::Other, u"transport.play-pause"_s},
        {Qt::Key_I, {}, E::Down, KeyFocus::Waveform, u"waveform.invert-colors"_s},
        {Qt::Key_I, Qt::ControlModifier, E::Down, KeyFocus::Waveform, u"marker.invert-selection"_s},
        {Qt::Key_I, Qt::ControlModifier, E::Down, KeyFocus::FileList, u"files.invert-selection"_s},
        {Qt::Key_I, Qt::ControlModifier, E::Down, KeyFocus::Other, QString()},
        {Qt::Key_Delete, {}, E::Down, KeyFocus::FileList, u"files.remove-recent"_s},
        {Qt::Key_Plus, Qt::KeypadModifier, E::Down, KeyFocus::Other, u"loop.move-forward"_s},
        {Qt::Key_Plus, {}, E::Down, KeyFocus::Other, QString()},
        {Qt::Key_N, {}, E::Down, KeyFocus::Waveform, u"trainer.missed-it"_s},
        {Qt::Key_N, {}, E::Up, KeyFocus::Waveform, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(r.actionForKey(c.key, c.mods, c.event, c.focus), c.action) << c.key << " " << c.action.toStdString();
    // The label joins both keys of the row and does not say that the plus is the keypad's.
    EXPECT_EQ(r.keyLabelOf(u"loop.move-forward"_s), u"+ or F"_s);
    EXPECT_EQ(r.keyLabelOf(u"marker.select-all"_s), u"Ctrl A"_s);
    // Declared, but without a key, so the label is empty.
    EXPECT_EQ(r.keyLabelOf(u"transport.play"_s), QString());
    EXPECT_EQ(r.keyLabelOf(u"trainer.missed-it"_s), u"N"_s);
}

// A key reaches the handler its action was given, through the registry the
// dispatcher runs; a handler set on the registry is the one the key runs.
TEST(ActionRegistry, AKeyReachesItsActionsHandler)
{
    ActionRegistry r = ActionRegistry::withDefaults();
    // The dispatcher works on r itself, not on a copy; the bind further down relies on this. The
    // clock can stand still because no repeated key is pressed here.
    KeyDispatcher keys(r, [] { return std::int64_t(1000); });
    QStringList ran;
    // The id is captured by value, because the handlers run after the loop variable is gone.
    for (const QString &id : r.ids())
        r.setHandler(id, [&ran, id] { ran << id; });

    keys.press({Qt::Key_L, {}, false}, KeyFocus::Waveform);
    // One stroke of Space runs two actions, one going down and one coming up, so both must appear
    // in this order.
    keys.press({Qt::Key_Space, {}, false}, KeyFocus::Waveform);
    keys.release({Qt::Key_Space, {}, false}, KeyFocus::Waveform);
    EXPECT_EQ(ran, (QStringList{u"loop.toggle"_s, u"transport.show-play-pressed"_s, u"transport.play-pause"_s}));

    ran.clear();
    // Binding by command replaces the handler set by id, as both lead to the same action: the
    // trigger records "bound" and no longer "loop.toggle".
    keys.bind(KeyCommand::Looping, [&ran] { ran << u"bound"_s; });
    EXPECT_TRUE(r.trigger(u"loop.toggle"_s));
    EXPECT_FALSE(r.trigger(u"no.such-action"_s));
    EXPECT_FALSE(r.setHandler(u"no.such-action"_s, [] {}));
    EXPECT_EQ(ran, QStringList{u"bound"_s});
}

// Captions and card are built from the bindings in the registry, so they follow a changed key. For
// the defaults, the card made from the registry must equal the one made without it.
TEST(ActionRegistry, MenuCaptionsAndTheCardNameTheBoundKeys)
{
    const ActionRegistry r = ActionRegistry::withDefaults();
    // The last argument is the number of spaces between caption and key. An action without a key,
    // like help.about, gets the bare caption with no trailing spaces.
    EXPECT_EQ(menuCaption(r, u"waveform.rebuild"_s, u"Rebuild waveform"_s, 4), u"Rebuild waveform    F5"_s);
    EXPECT_EQ(menuCaption(r, u"help.about"_s, u"About"_s, 4), u"About"_s);
    EXPECT_EQ(shortcutsCardText(r), shortcutsCardText());

    // A key bound anew shows on the card in place of the old.
    ActionRegistry rebound;
    // Actions go in before the bindings, since bindKey refuses an id that is not declared, as the
    // last check shows.
    for (const QString &id : r.ids())
        rebound.add(id, r.find(id)->caption);
    for (const KeyBinding &b : r.keyBindings()) {
        KeyRow when = b.when;
        // Only this action moves to G; its other conditions and all other bindings are copied
        // unchanged. The second slot is emptied so that no old key remains there.
        if (b.action == u"loop.halve"_s)
            when.keys = {KeyRow::Key{Qt::Key_G, false, true}, KeyRow::Key{}};
        rebound.bindKey(when, b.action);
    }
    const QStringList lines = shortcutsCardText(rebound).split(u'\n');
    const auto halve = std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u"Halve Loop"_s); });
    ASSERT_NE(halve, lines.end());
    EXPECT_TRUE(halve->endsWith(u"  G"_s)) << halve->toStdString();
    EXPECT_FALSE(rebound.bindKey(keyRow(KeyCommand::Looping), u"no.such-action"_s));
}

} // namespace loopdeck
