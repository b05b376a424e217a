/*
 * Feeds key presses and releases to a dispatcher and checks which commands ran and in what order.
 * Each command's handler adds to one list, and take() hands that list over and empties it, so a
 * check sees just what ran since the last take(). The time is a number the tests move by hand,
 * which lets the repeat limit be checked to the millisecond. The last test needs no dispatcher: it
 * compares the key table with the texts on the card and in the menus.
 */
#include "app/KeyCommands.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <utility>

#include <vector>

using namespace Qt::StringLiterals;

namespace loopdeck {

namespace {

using C = KeyCommand;
using Stage = KeyDispatcher::Stage;

// A dispatcher whose every command only records that it ran, on a clock the
// test moves.
struct Recorder
{
    std::int64_t nowMs = 1000;
    std::vector<C> ran;
    // The clock and the handlers hold this object's address, so a Recorder must stay where it was
    // made and not be copied or moved.
    KeyDispatcher keys{[this] { return nowMs; }};

    Recorder()
    {
        // The command is copied into the handler, as the row reference ends with its turn of the
        // loop.
        for (const KeyRow &row : keyCommandTable())
            keys.bind(row.command, [this, c = row.command] { ran.push_back(c); });
    }
    std::vector<C> take() { return std::exchange(ran, {}); }
    void down(int key, Qt::KeyboardModifiers m = {}, KeyFocus f = KeyFocus::Waveform, bool repeat = false)
    {
        keys.press({key, m, repeat}, f);
    }
    void up(int key, Qt::KeyboardModifiers m = {}, KeyFocus f = KeyFocus::Waveform) { keys.release({key, m, false}, f); }
    // Separate modifiers for both halves, so that a test can let go of Ctrl before the letter.
    void tap(int key, Qt::KeyboardModifiers pressMods, Qt::KeyboardModifiers releaseMods)
    {
        down(key, pressMods);
        up(key, releaseMods);
    }
};

} // namespace

TEST(KeyCommands, ModifierRulesAndALetterWithCtrlRunsOnlyItsCtrlRow)
{
    Recorder r;
    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        std::vector<C> ran;
    };
    const Case cases[] = {
        {Qt::Key_I, {}, {C::InvertColors}},
        {Qt::Key_I, Qt::ShiftModifier, {}},
        {Qt::Key_I, Qt::ControlModifier, {C::InvertMarkerSelection}},
        {Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, {C::InvertMarkerSelection}},
        {Qt::Key_Z, {}, {C::Overview}},
        {Qt::Key_Z, Qt::ControlModifier, {C::UndoMarkers}},
        {Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, {C::RedoMarkers}},
        {Qt::Key_S, Qt::ControlModifier, {C::StoreMarkers}},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {}}, // Ctrl only
        {Qt::Key_M, Qt::ShiftModifier, {C::InsertMarker}},
        {Qt::Key_M, Qt::ControlModifier, {}},
        {Qt::Key_F, Qt::ShiftModifier, {C::MoveLoopRight}},
        {Qt::Key_F, Qt::ControlModifier, {}},
        {Qt::Key_Plus, Qt::KeypadModifier, {C::MoveLoopRight}},
        {Qt::Key_Minus, {}, {}}, // the main keyboard's minus is no loop key
        {Qt::Key_Enter, Qt::KeypadModifier, {C::LoopHere}},
        {Qt::Key_Space, Qt::ControlModifier, {C::ShowPlayPressed}},
    };
    for (const Case &c : cases) {
        // 100 ms is well over the 20 ms limit on moving the loop, so no case can be held back by
        // the one before.
        r.nowMs += 100;
        r.down(c.key, c.mods);
        EXPECT_EQ(r.take(), c.ran) << "key " << c.key << " mods " << c.mods.toInt();
        r.up(c.key, c.mods);
        // Throws away what the release ran; the table lists the press only, and leftovers would
        // show up in the next case.
        r.take();
    }
}

// A command that runs on release checks the modifiers twice, and both times must fit. S pressed
// plain and released with Ctrl runs nothing. D pressed with Ctrl deselects at once, and its plain
// release then finds that the press did not fit.
TEST(KeyCommands, UpRowsWantTheirRuleAtThePressToo)
{
    Recorder r;
    r.tap(Qt::Key_D, {}, {});
    EXPECT_EQ(r.take(), std::vector<C>{C::DoubleLoop});
    r.tap(Qt::Key_D, Qt::ShiftModifier, Qt::ShiftModifier);
    EXPECT_TRUE(r.take().empty());
    r.tap(Qt::Key_D, Qt::ControlModifier, {}); // Ctrl let go first: deselects, never doubles
    EXPECT_EQ(r.take(), std::vector<C>{C::DeselectAllMarkers});
    r.tap(Qt::Key_S, Qt::ControlModifier, {}); // stores, never switches the drawing
    EXPECT_EQ(r.take(), std::vector<C>{C::StoreMarkers});
    r.tap(Qt::Key_S, {}, Qt::ControlModifier);
    EXPECT_TRUE(r.take().empty());
    r.tap(Qt::Key_H, Qt::ControlModifier, Qt::ControlModifier);
    EXPECT_EQ(r.take(), std::vector<C>{C::HalveLoop});

    // A press the window never saw (typed into a box) arms nothing.
    r.down(Qt::Key_S, {}, KeyFocus::EditBox);
    // The focus has moved to the waveform by now, but the release alone is not enough.
    r.up(Qt::Key_S);
    EXPECT_TRUE(r.take().empty());
    // A repeat's release is no release.
    r.down(Qt::Key_Q);
    // A held key can send releases marked as repeats. If they counted, the markers would reappear
    // while Q is still down.
    r.keys.release({Qt::Key_Q, {}, true}, KeyFocus::Waveform);
    EXPECT_EQ(r.take(), std::vector<C>{C::HideMarkers});
    r.up(Qt::Key_Q);
    EXPECT_EQ(r.take(), std::vector<C>{C::ShowMarkers});
}

TEST(KeyCommands, RepeatsRunOncePerPressEveryTimeOrEveryTwentyMilliseconds)
{
    Recorder r;
    // One real press and two repeats of each key: InsertMarker runs for the first only, SpeedUp
    // for all three.
    for (bool repeat : {false, true, true}) {
        r.down(Qt::Key_M, {}, KeyFocus::Waveform, repeat);
        r.down(Qt::Key_Home, {}, KeyFocus::Waveform, repeat);
    }
    EXPECT_EQ(r.take(), (std::vector<C>{C::InsertMarker, C::SpeedUp, C::SpeedUp, C::SpeedUp}));

    // F moves the loop at 1000 ms. The keypad plus at 1010 and B at 1020 come 10 and 20 ms later
    // and are dropped; the keypad minus at 1021 is 21 ms after F and runs. Dropped keys do not
    // restart the count, or the minus would be only 1 ms late.
    r.down(Qt::Key_F);
    r.nowMs += 10; // a held key repeating faster than 20 ms
    r.down(Qt::Key_Plus, Qt::KeypadModifier, KeyFocus::Waveform, true);
    r.nowMs += 10; // 20 ms is not more than 20 ms
    r.down(Qt::Key_B, {}, KeyFocus::Waveform, true);
    r.nowMs += 1;
    r.down(Qt::Key_Minus, Qt::KeypadModifier, KeyFocus::Waveform, true);
    EXPECT_EQ(r.take(), (std::vector<C>{C::MoveLoopRight, C::MoveLoopLeft}));
}

TEST(KeyCommands, EditBoxesKeepTheirKeysAndFocusRulesChooseTheRow)
{
    Recorder r;
    for (int key : {Qt::Key_Space, Qt::Key_M, Qt::Key_X, Qt::Key_Delete, Qt::Key_F1}) {
        // False means that the dispatcher did not use the key, even for keys such as F1 that type
        // nothing.
        EXPECT_FALSE(r.keys.press({key, {}, false}, KeyFocus::EditBox));
        EXPECT_FALSE(r.keys.release({key, {}, false}, KeyFocus::EditBox));
    }
    EXPECT_TRUE(r.take().empty());

    // The same two keys run nothing here and a file command with the list focused, so the focus
    // alone decides.
    r.down(Qt::Key_Delete, {}, KeyFocus::Other);
    r.down(Qt::Key_A, Qt::ControlModifier, KeyFocus::Other);
    EXPECT_TRUE(r.take().empty());
    r.down(Qt::Key_Delete, {}, KeyFocus::FileList);
    r.down(Qt::Key_A, Qt::ControlModifier, KeyFocus::FileList);
    r.up(Qt::Key_Down, {}, KeyFocus::FileList); // the list moves itself
    r.up(Qt::Key_Down, {}, KeyFocus::Other);
    EXPECT_EQ(r.take(), (std::vector<C>{C::RemoveRecentFiles, C::SelectAllFiles, C::NextSong}));

    // Tab and the arrows are caught before the view; the window stage never runs them.
    EXPECT_FALSE(r.keys.press({Qt::Key_Tab, {}, false}, KeyFocus::Waveform, Stage::Window));
    // The reverse case: Ctrl+A belongs to the window stage, so the earlier stage leaves it alone.
    EXPECT_FALSE(r.keys.press({Qt::Key_A, Qt::ControlModifier, false}, KeyFocus::Waveform, Stage::BeforeView));
    EXPECT_TRUE(r.take().empty());
    EXPECT_TRUE(r.keys.press({Qt::Key_Tab, Qt::ControlModifier, false}, KeyFocus::Waveform, Stage::BeforeView));
    EXPECT_EQ(r.take(), std::vector<C>{C::NextMarker});
}

TEST(KeyCommands, TheCardAndTheMenusNameTheKeysTheRowsRun)
{
    const QStringList lines = shortcutsCardText().split(u'\n');
    int onCard = 0;
    for (const KeyRow &row : keyCommandTable()) {
        const QString key = keyLabel(row);
        if (row.section != KeyRow::Section::None) {
            const QString text = QString::fromUtf16(row.cardText);
            // The part between text and key must be blank too. Otherwise a row would also match a
            // line whose longer text begins with the same words. The key is compared whole,
            // because labels like "- or B" contain spaces.
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
                return line.startsWith(text) && line.endsWith(u' ' + key) && line.mid(text.size()).trimmed() == key;
            });
            EXPECT_TRUE(found) << text.toStdString();
            ++onCard;
        }
        if (row.menuText)
            EXPECT_TRUE(menuCaption(row.command).endsWith(u' ' + key)) << menuCaption(row.command).toStdString();
        else
            EXPECT_TRUE(menuCaption(row.command).isEmpty());
    }
    // The loop skips rows without a section, so a row that lost its section would go unnoticed;
    // the fixed count catches it. It has to change whenever a row joins or leaves the card.
    EXPECT_EQ(onCard, 42);
    EXPECT_EQ(menuCaption(C::RebuildWaveform), u"Rebuild waveform    F5"_s);
    EXPECT_EQ(keyLabel(keyRow(C::MoveLoopLeft)), u"- or B"_s);
    EXPECT_EQ(keyLabel(keyRow(C::LoopHere)), u"Enter"_s);
    EXPECT_EQ(keyLabel(keyRow(C::UndoMarkers)), u"Ctrl Z"_s);
}

} // namespace loopdeck
