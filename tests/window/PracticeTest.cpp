// Speed, pitch and trainer controls in the window, driven as a user would.
#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "app/PracticeControls.h"
#include "audio/widgets/TempoPanel.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "markers/LoopOperations.h"
#include "markers/MarkerDocument.h"
#include "practice/widgets/PracticeWindow.h"
#include "session/Session.h"
#include "waveform/widgets/WaveformView.h"
#include "waveform/tools/MarkerEditor.h"
#include "trainer/widgets/TrainerPanel.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/GlyphButton.h"

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

QString fixture(const char *name)
{
    return qEnvironmentVariable("LOOPDECK_FIXTURES") + u'/' + QString::fromLatin1(name);
}

struct Window
{
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;

    Window()
    {
        CommandLine cl;
        cl.nullAudio = true;
        cl.target = fixture("pcm16_44k_stereo.wav");
        window = std::make_unique<MainWindow>(DataFolder(dir.filePath(u"d"_s)), cl);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(window->player()->playStream() != nullptr, 2000);
    }
    PracticeControls &practice() { return *window->practice(); }
    TempoControl &tempo() { return practice().tempo(); }
};

void choose(ColumnMenu *menu, const QString &caption)
{
    if (!chooseMenuItem(menu, caption))
        FAIL() << "no item " << caption.toStdString();
}

} // namespace

TEST(Practice, KeysStepAndToggle)
{
    Window w;
    QTest::keyClick(w.window.get(), Qt::Key_Home);
    QTest::keyClick(w.window.get(), Qt::Key_Home);
    EXPECT_EQ(w.tempo().speedCaption(), u"102%"_s);
    EXPECT_TRUE(w.tempo().speedProcessing());
    QTest::keyClick(w.window.get(), Qt::Key_End);
    EXPECT_EQ(w.tempo().speedCaption(), u"101%"_s);
    QTest::keyClick(w.window.get(), Qt::Key_T);
    EXPECT_FALSE(w.tempo().speedProcessing()) << "T presses the speed toggle";
    EXPECT_EQ(w.tempo().speedCaption(), u"101%"_s);

    QTest::keyClick(w.window.get(), Qt::Key_PageUp);
    QTest::keyClick(w.window.get(), Qt::Key_PageUp);
    QTest::keyClick(w.window.get(), Qt::Key_PageDown);
    EXPECT_EQ(w.tempo().pitchCaption(), u"+1"_s);
    QTest::keyClick(w.window.get(), Qt::Key_P, Qt::ShiftModifier);
    EXPECT_FALSE(w.tempo().pitchProcessing()) << "either case";
}

TEST(Practice, TrainerAreaAndMenuTargets)
{
    Window w;
    PracticeControls &p = w.practice();
    QWidget *area = w.window->findChild<QWidget *>(u"player"_s);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), 56);

    w.window->findChild<PlayerSection *>()->trainerButton()->click();
    EXPECT_EQ(p.trainer().section(), Trainer::Section::Speed);
    QTRY_COMPARE(area->height(), 106);
    EXPECT_TRUE(w.window->player()->looping());

    // The speed menu opened from the start-speed button sets the start only; opened
    // from the current-speed button afterwards it sets the current speed.
    p.trainerPanel()->speedStart()->click();
    choose(p.tempoPanel()->speedMenu(), u"60%"_s);
    EXPECT_EQ(p.trainer().speedStart.load(), -40);
    EXPECT_EQ(w.tempo().speedOffset(), 0);
    p.tempoPanel()->speedCaption()->click();
    choose(p.tempoPanel()->speedMenu(), u"130%"_s);
    EXPECT_EQ(w.tempo().speedOffset(), 30);
    EXPECT_EQ(p.trainer().speedStart.load(), -40);
    p.trainerPanel()->pitchStart()->click();
    choose(p.tempoPanel()->pitchMenu(), u"Original Pitch"_s);
    EXPECT_EQ(p.trainer().pitchStart.load(), 0.0f);

    // Switching the trainer on switches the manual speed off; R resets it.
    p.trainerPanel()->speedActive()->click();
    EXPECT_TRUE(p.trainer().speedOn());
    EXPECT_FALSE(w.tempo().speedProcessing());
    EXPECT_EQ(w.window->player()->playStream()->attribute(audio::Attribute::Tempo), -40.0f);
    EXPECT_EQ(p.trainer().status().current, u"Current speed: 60 %"_s);
    QTest::keyClick(w.window.get(), Qt::Key_R);
    EXPECT_EQ(p.trainer().repetition(), 1);

    // Another section stops the running trainer and undoes its change.
    p.showTrainerSection(Trainer::Section::Pitch);
    EXPECT_FALSE(p.trainer().speedOn());
    EXPECT_EQ(w.window->player()->playStream()->attribute(audio::Attribute::Tempo), 0.0f);
    p.toggleTrainerArea();
    EXPECT_EQ(p.trainer().section(), Trainer::Section::None);
    QTRY_COMPARE(area->height(), 56);

    // The view menu's item shows the area and carries its check mark.
    QAction *item = nullptr;
    for (QAction *a : w.window->findChildren<QAction *>())
        if (a->text() == u"Speed/Pitch Trainer"_s)
            item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(p.trainer().section(), Trainer::Section::Pitch) << "the kind selected last";
    EXPECT_TRUE(item->isChecked());
    w.window->findChild<PlayerSection *>()->trainerButton()->click();
    EXPECT_FALSE(item->isChecked());
}

TEST(Practice, MenusCarryTheirCaptionsAndHints)
{
    Window w;
    PracticeControls &p = w.practice();
    const auto &speed = p.tempoPanel()->speedMenu()->items();
    ASSERT_EQ(speed.size(), 22);
    EXPECT_EQ(speed[0].caption, u"Original Speed"_s);
    EXPECT_EQ(speed[0].hint, u"Set speed to original speed"_s);
    EXPECT_EQ(speed[10].caption, u"50%"_s);
    EXPECT_EQ(speed[10].hint, u"Set speed to 50%"_s);
    EXPECT_TRUE(speed[11].newColumn);
    EXPECT_EQ(speed[21].caption, u"200%"_s);
    const auto &pitch = p.tempoPanel()->pitchMenu()->items();
    ASSERT_EQ(pitch.size(), 26);
    EXPECT_EQ(pitch[3].hint, u"Decrease pitch by 3"_s);
    EXPECT_EQ(pitch[16].hint, u"Increase pitch by +3"_s);

    // The count menu's hints name the section shown when it opens.
    p.showTrainerSection(Trainer::Section::Pitch);
    ColumnMenu *count = p.trainerPanel()->countMenu();
    count->popup(QPoint(0, 0));
    EXPECT_EQ(count->items()[3].hint, u"Repeat Loop 4 times before switching to new Pitch"_s);
    EXPECT_TRUE(count->items()[10].newColumn);
    count->hide();
}

// The stretch quality: chosen in the tempo tools, on the playing stream at once,
// in what the window exports, and back after a restart.
TEST(Practice, QualityIsChosenInTheTempoToolsAndKeptForTheNextStart)
{
    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    cl.target = fixture("pcm16_44k_stereo.wav");
    {
        MainWindow window(DataFolder(dir.filePath(u"d"_s)), cl);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.player()->playStream() != nullptr, 2000);
        TempoPanel *panel = window.practice()->tempoPanel();
        EXPECT_EQ(panel->qualityCaption()->text(), u"Fast"_s);
        choose(panel->qualityMenu(), u"Voice"_s);
        EXPECT_EQ(window.practice()->tempo().stretchQuality(), audio::StretchQuality::Voice);
        EXPECT_EQ(window.player()->playStream()->stretchQuality(), audio::StretchQuality::Voice);
        EXPECT_EQ(panel->qualityCaption()->text(), u"Voice"_s);
        const auto sound = window.session()->exportSource().sound();
        ASSERT_TRUE(sound.preset);
        EXPECT_EQ(sound.preset->quality, audio::StretchQuality::Voice) << "the export renders with it";
        window.close();
    }
    MainWindow window(DataFolder(dir.filePath(u"d"_s)), cl);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.player()->playStream() != nullptr, 2000);
    EXPECT_EQ(window.practice()->tempo().stretchQuality(), audio::StretchQuality::Voice);
    EXPECT_EQ(window.player()->playStream()->stretchQuality(), audio::StretchQuality::Voice);
    EXPECT_EQ(window.practice()->tempoPanel()->qualityCaption()->text(), u"Voice"_s);
}

// Choosing a loop (double click, the tag strip, the title bar, Enter) starts a
// running trainer over on it: its Start value, the counter at 1.
TEST(Practice, ChoosingALoopStartsTheTrainerOver)
{
    Window w;
    Trainer &trainer = w.practice().trainer();
    w.practice().showTrainerSection(Trainer::Section::Speed);
    w.practice().trainerPanel()->speedActive()->click();
    ASSERT_TRUE(trainer.speedOn());
    // Some loop restarts: the counter and the speed have moved on.
    for (int i = 0; i < 6; ++i)
        trainer.step(*w.window->player()->playStream());
    ASSERT_NE(trainer.speedCurrent(), trainer.speedStart.load());

    MarkerDocument *markers = w.window->markers();
    const std::int64_t second = 44100 * 4;
    markers->addMarker(second / 4, false, true);
    markers->addMarker(second / 2, false, true);
    w.window->markerEditor()->loops().setLoopAtPosition(second / 3);
    EXPECT_EQ(w.window->player()->loopStart(), second / 4);
    EXPECT_EQ(trainer.speedCurrent(), trainer.speedStart.load());
    EXPECT_EQ(trainer.repetition(), 1);
}

// N marks the pass as missed; the speed mode menu chooses the adaptive
// trainer; the practice history window lists what was played and loops a
// passage chosen there.
TEST(Practice, MissedItAdaptiveChoiceAndTheHistoryWindow)
{
    Window w;
    Trainer &trainer = w.practice().trainer();
    ColumnMenu *modes = w.practice().trainerPanel()->speedModeMenu();
    choose(modes, u"after clean passes; a missed pass (key N) steps back"_s);
    EXPECT_TRUE(trainer.speedAdaptive.load());
    choose(modes, u"2"_s);
    EXPECT_EQ(trainer.speedCleanPasses.load(), 2);
    choose(modes, u"the last clean speed, less a step"_s);
    EXPECT_TRUE(trainer.speedResumeOn());

    QWidget *view = w.window->findChild<WaveformView *>();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_N);
    EXPECT_TRUE(trainer.missPending());

    // Two passes of a loop between two markers, the first missed.
    MarkerDocument *markers = w.window->markers();
    const std::int64_t second = 44100 * 4;
    markers->addMarker(second / 4, false, true);
    markers->addMarker(second / 2, false, true);
    w.window->markerEditor()->loops().setLoopAtPosition(second / 3);
    for (int i = 0; i < 2; ++i)
        trainer.step(*w.window->player()->playStream());
    w.window->session()->recordPasses();

    w.window->actions().trigger(u"view.practice-history"_s);
    auto *history = w.window->findChild<PracticeWindow *>();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    ASSERT_EQ(history->table()->rowCount(), 1);
    EXPECT_EQ(history->table()->item(0, 4)->text(), u"0.50"_s) << "misses per pass";
    EXPECT_EQ(history->table()->item(0, 2)->text(), u"100 %"_s);

    // Another loop now; the row brings its passage back and plays it.
    w.window->markerEditor()->loops().setLoopAtPosition(second);
    ASSERT_NE(w.window->player()->loopStart(), second / 4);
    Q_EMIT history->table()->cellActivated(0, 0);
    EXPECT_EQ(w.window->player()->loopStart(), second / 4);
    EXPECT_EQ(w.window->player()->loopEnd(), second / 2);
    EXPECT_TRUE(w.window->player()->looping());
    EXPECT_TRUE(w.window->player()->isPlaying());
}

// A press on a trainer's on-button that is released outside it clicks nothing,
// and must leave nothing marked as pressed: the trainer still goes off when
// another file opens.
TEST(Practice, TrainerPressReleasedOutsideItsButtonLeavesNoMark)
{
    Window w;
    Trainer &trainer = w.practice().trainer();
    w.practice().showTrainerSection(Trainer::Section::Speed);
    QAbstractButton *on = w.practice().trainerPanel()->speedActive();
    on->click();
    ASSERT_TRUE(trainer.speedOn());

    QTest::mousePress(on, Qt::LeftButton, {}, on->rect().center());
    QTest::mouseRelease(on, Qt::LeftButton, {}, on->rect().bottomRight() + QPoint(40, 40));
    EXPECT_TRUE(trainer.speedOn()) << "released outside: no click";

    w.practice().trainersOff();
    EXPECT_FALSE(trainer.speedOn());
}
