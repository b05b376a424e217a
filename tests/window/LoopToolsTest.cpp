// The loop and marker tools of the player section, pressed as a user would.
#include "waveform/tools/LoopTools.h"
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "markers/MarkerDocument.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/GlyphButton.h"
#include "ui/StepButton.h"
#include "waveform/tools/MarkerEditor.h"
#include "waveform/widgets/WaveformController.h"

#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kSecond = 44100 * 4;

struct ToolsWindow
{
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    QStringList asked;
    Answer answer = Answer::Yes;

    ToolsWindow()
    {
        CommandLine cl;
        cl.nullAudio = true;
        window = std::make_unique<MainWindow>(DataFolder(dir.filePath(u"d"_s)), cl);
        window->setMarkerAsker([this](const QString &question, Choices) {
            asked.append(question);
            return answer;
        });
        window->show();
        window->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 10.0), false);
    }
    ~ToolsWindow() { window->setMarkerAsker([](const QString &, Choices) { return Answer::No; }); }

    LoopTools &tools() { return *window->loopTools(); }
    MarkerDocument &doc() { return *window->markers(); }
    Player &player() { return *window->player(); }
    std::pair<std::int64_t, std::int64_t> loop() { return {player().loopStart(), player().loopEnd()}; }
    std::int64_t position() { return player().playStream()->position(); }
};

void press(QAbstractButton *button)
{
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

QString hintOf(ColumnMenu *menu, const QString &caption)
{
    for (const ColumnMenu::Item &item : menu->items())
        if (item.caption == caption)
            return item.hint;
    return u"(none)"_s;
}

} // namespace

TEST(LoopTools, LoopButtonsDoubleHalveMoveSplitAndClear)
{
    ToolsWindow w;
    w.doc().addMarker(kSecond, false, true);
    w.doc().addMarker(2 * kSecond, false, true);
    w.window->markerEditor()->loops().setLoopAtPosition(kSecond * 3 / 2);
    ASSERT_EQ(w.loop(), std::pair(kSecond, 2 * kSecond));
    const int steps = w.doc().history().size();

    // Double and halve: the loop only, one history step each from the buttons.
    press(w.tools().doubleButton());
    EXPECT_EQ(w.loop(), std::pair(kSecond, 3 * kSecond));
    press(w.tools().halveButton());
    EXPECT_EQ(w.loop(), std::pair(kSecond, 2 * kSecond));
    EXPECT_EQ(w.doc().history().size(), steps + 2);

    // Move by a quarter: the caption follows the menu, playback goes to the new start.
    EXPECT_EQ(w.tools().moveCaption()->text(), u"length"_s);
    EXPECT_EQ(hintOf(w.tools().moveMenu(), u"whole length"_s),
              u"Left or right arrow buttons will move current Loop by its length"_s);
    EXPECT_EQ(hintOf(w.tools().moveMenu(), u"1/4 length"_s),
              u"Left or right arrow buttons will move current Loop by 1/4 of its length"_s);
    ASSERT_TRUE(chooseMenuItem(w.tools().moveMenu(), u"1/4 length"_s));
    EXPECT_EQ(w.tools().moveCaption()->text(), u"1/4 len."_s);
    press(w.tools().moveRightButton());
    EXPECT_EQ(w.loop(), std::pair(kSecond * 5 / 4, kSecond * 9 / 4));
    EXPECT_EQ(w.position(), kSecond * 5 / 4);
    press(w.tools().moveLeftButton());
    EXPECT_EQ(w.loop(), std::pair(kSecond, 2 * kSecond));
    EXPECT_EQ(w.doc().history().size(), steps + 2); // moves are no history steps

    // Split into 3: the marker at 2 s is a boundary, so no question; the last
    // new marker sits exactly on the loop end.
    EXPECT_EQ(hintOf(w.tools().splitMenu(), u"3"_s), u"Split button will divide current Loop into 3 regions of equal length"_s);
    ASSERT_TRUE(chooseMenuItem(w.tools().splitMenu(), u"3"_s));
    EXPECT_EQ(w.tools().splitCaption()->text(), u"3"_s);
    press(w.tools().splitButton());
    EXPECT_TRUE(w.asked.isEmpty());
    EXPECT_EQ(w.doc().markers().sortedMarkerPositions(),
              (std::vector<std::int64_t>{kSecond, kSecond + kSecond / 3, kSecond + 2 * (kSecond / 3), 2 * kSecond}));

    // Boundary markers: both ends carry one, so the button removes them.
    press(w.tools().boundsButton());
    EXPECT_EQ(w.doc().markers().count(), 2);
    press(w.tools().boundsButton());
    EXPECT_EQ(w.doc().markers().count(), 4);

    // Clear: the whole file loops; divide then has nothing to go by.
    press(w.tools().clearLoopButton());
    EXPECT_EQ(w.loop(), std::pair(std::int64_t(0), w.player().streamLength() - 1));
    const int before = w.doc().history().size();
    press(w.tools().divideButton());
    EXPECT_TRUE(w.asked.isEmpty());
    EXPECT_EQ(w.doc().history().size(), before);
}

TEST(LoopTools, MarkerButtonsInsertNudgeClearAndStore)
{
    ToolsWindow w;
    w.player().seek(kSecond);
    QTest::mousePress(w.tools().markerButton(), Qt::LeftButton); // acts on press
    ASSERT_EQ(w.doc().markers().count(), 1);
    EXPECT_TRUE(w.doc().markers().at(0).selected);
    QTest::mouseRelease(w.tools().markerButton(), Qt::LeftButton);
    EXPECT_EQ(w.doc().markers().count(), 1);

    // Nudge: 20 ms by default, then 5 ms, then one column of the view.
    auto ms = [](int n) { return std::int64_t(n) * 44100 / 1000 * 4; };
    EXPECT_EQ(w.tools().nudgeCaption()->text(), u"20 ms"_s);
    press(w.tools().nudgeRightButton());
    EXPECT_EQ(w.doc().markers().at(0).position, kSecond + ms(20));
    ASSERT_TRUE(chooseMenuItem(w.tools().nudgeMenu(), u"5 ms"_s));
    EXPECT_EQ(w.tools().nudgeCaption()->text(), u"5 ms"_s);
    press(w.tools().nudgeLeftButton());
    EXPECT_EQ(w.doc().markers().at(0).position, kSecond + ms(20) - ms(5));
    ASSERT_TRUE(chooseMenuItem(w.tools().nudgeMenu(), u"1 px"_s));
    EXPECT_EQ(w.tools().nudgeCaption()->text(), u"1px"_s);
    EXPECT_EQ(w.tools().nudgeMode(), NudgeMode::Pixel);
    const int width = w.window->waveform()->model().width();
    ASSERT_GT(width, 500);
    EXPECT_NEAR(w.tools().nudgeAmountMs(), 10000.0 / width, 1.0);

    // Clear all asks first; No keeps the markers.
    w.answer = Answer::No;
    press(w.tools().clearMarkersButton());
    EXPECT_EQ(w.asked, QStringList{u"Delete all markers?"_s});
    EXPECT_EQ(w.doc().markers().count(), 1);

    // Store asks with the file name and leaves nothing unsaved.
    w.answer = Answer::Yes;
    press(w.tools().storeButton());
    EXPECT_EQ(w.asked.last(), u"Store and overwrite existing markers for:\r\ntake.wav"_s);
    EXPECT_FALSE(w.doc().hasUnsavedChanges());
    press(w.tools().clearMarkersButton());
    EXPECT_EQ(w.doc().markers().count(), 0);
}
