// The beat grid from the window's keys and menus: the player row's text, the
// grid on the waveform, a correction and a loop counted in bars.

#include "app/BeatCommands.h"
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "beats/BeatGrid.h"
#include "beats/ClickControl.h"
#include "session/BeatGridControl.h"
#include "session/Session.h"
#include "waveform/widgets/WaveformView.h"

#include "WaveTestSupport.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace loopdeck {

// Opens a generated click track, waits for its grid, then sends keys to the waveform view and
// compares the label, the menu check, the session's grid and the player's loop after each.
TEST(BeatWindow, KeysShowTheGridCorrectItAndLoopBars)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, 22050); // 120 BPM
    ASSERT_EQ(w->session()->open(clicks, false), OpenResult::Opened);
    // The grid is not ready when open() returns. The wait keeps the event loop running, for up to
    // 60 seconds, until the control reports it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->session()->beats().state() == BeatGridControl::State::Ready; }, 60000));
    auto *label = w->findChild<QLabel *>(u"beatLabel"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith(u"120 BPM"_s)) << label->text().toStdString();

    auto *view = w->findChild<WaveformView *>();
    view->setFocus();
    QAction *gridItem = nullptr;
    // The item is found by the start of its caption, so text after "Beat grid" does not matter.
    for (QAction *a : w->findChildren<QAction *>())
        if (a->text().startsWith(u"Beat grid"_s))
            gridItem = a;
    ASSERT_NE(gridItem, nullptr);
    EXPECT_TRUE(gridItem->isChecked());
    QTest::keyClick(view, Qt::Key_G);
    EXPECT_FALSE(gridItem->isChecked());
    QTest::keyClick(view, Qt::Key_G);
    EXPECT_TRUE(gridItem->isChecked());

    // The left bracket halves the tempo, 120 to 60, and the right bracket doubles it back. The
    // tempo is measured from the sound, so it is compared within 0.5 rather than exactly.
    QTest::keyClick(view, Qt::Key_BracketLeft);
    EXPECT_NEAR(w->session()->beatGrid().bpm, 60.0, 0.5);
    EXPECT_TRUE(label->text().startsWith(u"60 BPM"_s)) << label->text().toStdString();
    QTest::keyClick(view, Qt::Key_BracketRight);
    EXPECT_NEAR(w->session()->beatGrid().bpm, 120.0, 0.5);

    // "2": two bars from the bar that holds the play position (the start).
    QTest::keyClick(view, Qt::Key_2);
    // Collects where each bar starts, in the player's units. The loop is held in bytes and a beat
    // in frames; this file has two bytes per frame, so a beat at frame 11025 lies at byte 22050.
    const beats::BeatGrid &g = w->session()->beatGrid();
    std::vector<std::int64_t> bars;
    for (const beats::Beat &b : g.beats)
        if (b.startsBar())
            bars.push_back(b.frame * 2);
    // The checks below read up to bars[3], so four bar starts are the least that will do.
    ASSERT_GE(bars.size(), 4u);
    EXPECT_EQ(w->player()->loopStart(), bars[0]);
    // The loop ends where the third bar starts, which makes it two whole bars long.
    EXPECT_EQ(w->player()->loopEnd(), bars[2]);
    // Ctrl+F: one bar later.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    // Both ends move by one bar, so the loop keeps its length of two bars.
    EXPECT_EQ(w->player()->loopStart(), bars[1]);
    EXPECT_EQ(w->player()->loopEnd(), bars[3]);
}

// The metronome from the window: C switches the click, the Beats menu's
// Metronome items choose the count-in, and their checks follow the control.
TEST(BeatWindow, TheMetronomeIsSwitchedByItsKeyAndItsMenu)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, 22050); // 120 BPM
    ASSERT_EQ(w->session()->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->session()->beats().state() == BeatGridControl::State::Ready; }, 60000));
    // A reference to the session's own control: the checks below see what the key and the menu
    // items change.
    beats::ClickControl &click = w->session()->click();
    EXPECT_TRUE(click.grid().hasBeats()); // the session's grid reached the metronome

    auto *view = w->findChild<WaveformView *>();
    view->setFocus();
    EXPECT_FALSE(click.clickOn());
    QTest::keyClick(view, Qt::Key_C);
    EXPECT_TRUE(click.clickOn());

    QMenu *metronome = nullptr;
    for (QMenu *m : w->findChildren<QMenu *>())
        if (m->title() == u"Metronome"_s)
            metronome = m;
    ASSERT_NE(metronome, nullptr);
    // Finds an item by the id in its data, not by its caption, and returns null when there is
    // none.
    const auto item = [&](const QString &id) -> QAction * {
        for (QAction *a : metronome->actions())
            if (a->data().toString() == id)
                return a;
        return nullptr;
    };
    ASSERT_NE(item(u"beats.click"_s), nullptr);
    // The key was pressed, not this item, so its check must have followed the control.
    EXPECT_TRUE(item(u"beats.click"_s)->isChecked());
    ASSERT_NE(item(u"beats.count-in-2"_s), nullptr);
    item(u"beats.count-in-2"_s)->trigger();
    EXPECT_EQ(click.countInBars(), 2);
    // The count-in items exclude each other: choosing two bars checks that item and leaves the
    // item for none unchecked.
    EXPECT_TRUE(item(u"beats.count-in-2"_s)->isChecked());
    EXPECT_FALSE(item(u"beats.count-in-0"_s)->isChecked());
    item(u"beats.count-in-each-pass"_s)->trigger();
    EXPECT_TRUE(click.countInEachPass());
    // The click is on from the key press above, so triggering the item switches it off, and the
    // control and the check must agree again.
    item(u"beats.click"_s)->trigger();
    EXPECT_FALSE(click.clickOn());
    EXPECT_FALSE(item(u"beats.click"_s)->isChecked());
}

} // namespace loopdeck
