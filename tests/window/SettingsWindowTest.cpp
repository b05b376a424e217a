// Choices made in one run are there in the next.
#include "waveform/tools/LoopTools.h"
#include "app/MainWindow.h"
#include "app/PracticeControls.h"
#include "markers/LoopOperations.h"
#include "trainer/Trainer.h"
#include "trainer/widgets/TrainerPanel.h"
#include "ui/CaptionButton.h"
#include "waveform/tools/MarkerEditor.h"
#include "waveform/widgets/WaveformController.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

// Two windows run one after the other on the same data folder, and nothing else passes between
// them. The first is changed through menus, actions and direct calls, then closed; the second must
// show those values both in its state and in its captions. A new persisted option needs a line in
// each half, with a value that differs from its default.
TEST(SettingsWindow, ToolChoicesAndViewOptionsSurviveARestart)
{
    // Declared before the windows so that the folder outlives both; it is deleted when the test
    // returns.
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    {
        auto w = openQuietWindow(data, false);
        // A first start has the designed defaults and no settings file yet.
        EXPECT_EQ(w->loopTools()->nudgeCaption()->text(), u"20 ms"_s);
        EXPECT_TRUE(w->markerEditor()->oneClickLoopSelection());
        EXPECT_FALSE(QFile::exists(w->dataFolder().filePath(u"settings.dat"_s)));

        ASSERT_TRUE(chooseMenuItem(w->loopTools()->nudgeMenu(), u"1 px"_s));
        ASSERT_TRUE(chooseMenuItem(w->loopTools()->moveMenu(), u"1/3 length"_s));
        ASSERT_TRUE(chooseMenuItem(w->loopTools()->splitMenu(), u"6"_s));
        // Triggering flips the option, which was just checked to be on, so the second run must
        // find it off.
        w->markerEditor()->oneClickAction()->trigger();
        w->waveform()->simpleAction()->trigger();
        w->waveform()->toggleOverview();
        Trainer &t = w->practice()->trainer();
        // An offset from the original speed in percent: -40 stands for 60 %.
        t.speedStart.store(-40);
        t.speedCount.store(7);
        t.pitchEnd.store(5.0f);
        t.pitchAtEnd.store(Trainer::AtEnd::Restart);
        w->practice()->showTrainerSection(Trainer::Section::Pitch);
        // Must lie on the screen, since a saved place outside it is pulled back and would not
        // compare equal.
        w->move(60, 50);
        ASSERT_TRUE(closeWindow(*w));
    }
    auto w = openQuietWindow(data, false);
    EXPECT_EQ(w->loopTools()->nudgeMode(), NudgeMode::Pixel);
    // The button shortens the menu's wording: "1 px" becomes "1px", as "1/3 length" becomes "1/3
    // len." below.
    EXPECT_EQ(w->loopTools()->nudgeCaption()->text(), u"1px"_s);
    EXPECT_EQ(w->markerEditor()->loops().moveLoopDivisor(), 3);
    EXPECT_EQ(w->loopTools()->moveCaption()->text(), u"1/3 len."_s);
    EXPECT_EQ(w->markerEditor()->loops().splitCount(), 6);
    EXPECT_EQ(w->loopTools()->splitCaption()->text(), u"6"_s);
    EXPECT_FALSE(w->markerEditor()->oneClickLoopSelection());
    EXPECT_FALSE(w->markerEditor()->oneClickAction()->isChecked());
    EXPECT_TRUE(w->waveform()->simpleAction()->isChecked());
    EXPECT_TRUE(w->waveform()->overviewVisible());
    const Trainer &t = w->practice()->trainer();
    EXPECT_EQ(t.speedStart.load(), -40);
    EXPECT_EQ(t.speedCount.load(), 7);
    EXPECT_EQ(t.pitchEnd.load(), 5.0f);
    EXPECT_EQ(t.pitchAtEnd.load(), Trainer::AtEnd::Restart);
    EXPECT_EQ(t.section(), Trainer::Section::Pitch);
    EXPECT_EQ(w->practice()->trainerPanel()->selectedKind(), Trainer::Section::Pitch);
    EXPECT_EQ(w->pos(), QPoint(60, 50));
    ASSERT_TRUE(closeWindow(*w));
}
