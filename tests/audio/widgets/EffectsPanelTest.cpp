// The effects section and the preset slots as the user works them, and the
// settings of one run reaching the next through presets.dat.
#include "app/MainWindow.h"
#include "app/PracticeControls.h"
#include "audio/EffectsControl.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "audio/widgets/EffectsPanel.h"
#include "audio/widgets/EffectsSection.h"
#include "common/AtomicFile.h"
#include "presets/widgets/PresetNameDialog.h"
#include "presets/widgets/PresetPanel.h"
#include "ui/CaptionButton.h"
#include "ui/ColumnMenu.h"
#include "ui/Fader.h"
#include "ui/GlyphButton.h"
#include "ui/Knob.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Plays the user's part with simulated mouse clicks, key presses and emitted menu signals, then
// checks both the widget and the control or store behind it. The panel tests build their widgets
// alone, while the section tests open a whole MainWindow on a temporary data folder with the
// null-audio command line built here. Steps within a test build on one another: later expectations
// rely on band values, loaded slots or signal counts that earlier steps left, so reordering them
// changes what is proved.
CommandLine silent()
{
    CommandLine cl;
    cl.nullAudio = true;
    return cl;
}

} // namespace

TEST(EffectsPanel, ClickHeightsAndCtrlClickSetTheKnobs)
{
    // The expected values fit a straight scale over h - 10 = 90 pixels. At y = 45, halfway, a band
    // is 30 - 60 * 45 / 90 = 0 and a volume is 100 - 100 * 45 / 90 = 50.
    const int h = 100;
    EXPECT_EQ(EffectsPanel::bandFromClick(0, h, false), 30);
    EXPECT_EQ(EffectsPanel::bandFromClick(h - 10, h, false), -30);
    EXPECT_EQ(EffectsPanel::bandFromClick(45, h, false), 0);
    EXPECT_EQ(EffectsPanel::bandFromClick(3, h, true), 0) << "Ctrl resets whatever the height";
    EXPECT_EQ(EffectsPanel::volumeFromClick(0, h), 100);
    EXPECT_EQ(EffectsPanel::volumeFromClick(h - 10, h), 0);
    EXPECT_EQ(EffectsPanel::volumeFromClick(45, h), 50);
}

TEST(EffectsPanel, EqPresetMenuSetsTheBandsAndSwitchesTheEqualizerOn)
{
    EffectsControl fx([] { return nullptr; });
    EffectsPanel panel(fx);
    EXPECT_EQ(panel.eqPresetButton()->text(), u"Flat"_s);
    // An equalizer that started switched on would make the eqOn() check after the menu choice
    // prove nothing.
    ASSERT_FALSE(fx.eqOn());

    // "Rock" is the twelfth line of the menu.
    const ColumnMenu::Item rock = panel.eqPresetMenu()->items().at(11);
    EXPECT_EQ(rock.hint, u"Load \"Rock\" equalizer preset"_s);
    // Emitting the signal with the item's own value and caption stands in for picking the line, so
    // the menu need not be opened.
    Q_EMIT panel.eqPresetMenu()->triggered(rock.value, rock.caption);
    EXPECT_EQ(fx.bands(), (std::array<int, 10>{11, 6, -6, -15, -8, 4, 12, 17, 17, 19}));
    EXPECT_TRUE(fx.eqOn());
    EXPECT_TRUE(panel.eqToggle()->isChecked());
    EXPECT_EQ(panel.band(9)->value(), 19);
    EXPECT_EQ(panel.eqPresetButton()->text(), u"Rock"_s);

    // One step away and back.
    panel.band(3)->setValue(-14);
    EXPECT_EQ(panel.eqPresetButton()->text(), u"User"_s);
    panel.band(3)->setValue(-15);
    EXPECT_EQ(panel.eqPresetButton()->text(), u"Rock"_s);

    // "Classical", then Ctrl-click on the seventh band, anywhere on it.
    const ColumnMenu::Item classical = panel.eqPresetMenu()->items().at(1);
    Q_EMIT panel.eqPresetMenu()->triggered(classical.value, classical.caption);
    EXPECT_EQ(panel.eqPresetButton()->text(), u"Classical"_s);
    // At y = 3 a plain click would land near +30, so a result of 0 comes from Ctrl. The change to
    // "User" also shows that the band was not 0 in "Classical".
    QTest::mouseClick(panel.band(6), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 3));
    EXPECT_EQ(fx.band(6), 0);
    EXPECT_EQ(panel.eqPresetButton()->text(), u"User"_s);
    // A plain click at the top is +30.
    QTest::mouseClick(panel.band(0), Qt::LeftButton, {}, QPoint(5, 0));
    EXPECT_EQ(fx.band(0), 30);
    // "Full Bass && Treble" reads with one ampersand.
    EXPECT_EQ(panel.eqPresetMenu()->items().at(5).caption, u"Full Bass & Treble"_s);
}

TEST(EffectsPanel, KnobsKeepTheirValuesWhileTheirEffectIsOff)
{
    EffectsControl fx([] { return nullptr; });
    EffectsPanel panel(fx);
    // Both knobs are set before the reverb is switched on, and the mix must outlast a full on and
    // off cycle. The labels show converted values: mix -30 reads 70, and filter position 125 reads
    // 1.25 KHz.
    panel.reverbMix()->setValue(-30);
    panel.filterFreq()->setValue(125);
    EXPECT_EQ(panel.filterFreqLabel()->text(), u"1.25 KHz"_s);
    EXPECT_EQ(panel.reverbMixLabel()->text(), u"70"_s);
    panel.reverbToggle()->click();
    EXPECT_TRUE(fx.reverbOn());
    panel.reverbToggle()->click();
    EXPECT_FALSE(fx.reverbOn());
    EXPECT_EQ(fx.reverbMix(), -30);
    EXPECT_EQ(panel.reverbMix()->value(), -30);

    // Locked volume faders move together; the lock rule on re-locking.
    panel.leftFader()->setValue(30);
    EXPECT_EQ(panel.rightFader()->value(), 30);
    panel.lockToggle()->click();
    EXPECT_FALSE(fx.locked());
    panel.rightFader()->setValue(80);
    EXPECT_EQ(panel.leftFader()->value(), 30);
    panel.lockToggle()->click();
    EXPECT_EQ(panel.rightFader()->value(), 30);
}

TEST(PresetPanel, ClickLoadsHoldNamesAndEmptySlotsDoNothing)
{
    PresetPanel panel;
    // Slots count from 1, so these names go to slots 1 and 2. The later ones stay empty, which the
    // clicks on slot 5 and the hold on slot 4 rely on.
    panel.setNames({u"No FX"_s, u"A long name of 25 letters"_s});
    panel.show();
    QSignalSpy loads(&panel, &PresetPanel::loadRequested);
    QSignalSpy saves(&panel, &PresetPanel::saveRequested);

    EXPECT_EQ(panel.slot(2)->text(), u"A long …"_s) << "a cut name says so";
    QTest::mouseClick(panel.slot(1), Qt::LeftButton);
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.at(0).at(0).toInt(), 1);
    QTest::mouseClick(panel.slot(5), Qt::LeftButton);
    EXPECT_EQ(loads.size(), 1) << "an empty slot";

    // Hovering shows the whole name in the line under the title.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(panel.slot(2), &enter);
    EXPECT_EQ(panel.line()->text(), u"click to load, hold down to save  (A long name of 25 letters)"_s);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel.slot(2), &leave);
    EXPECT_EQ(panel.line()->text(), u"click to load, hold down to save"_s);

    // Held 600 ms: the name window opens with the old name, caret at its end.
    QTest::mousePress(panel.slot(2), Qt::LeftButton);
    // qWait keeps the event loop running so that the hold can time out: 300 ms is short of the
    // 600, and the further 400 makes 700, past it.
    QTest::qWait(300);
    EXPECT_FALSE(panel.nameDialog()->isVisible());
    QTest::qWait(400);
    ASSERT_TRUE(panel.nameDialog()->isVisible());
    QTest::mouseRelease(panel.slot(2), Qt::LeftButton);
    EXPECT_EQ(loads.size(), 1) << "the release after a hold does not load";
    QLineEdit *edit = panel.nameDialog()->edit();
    EXPECT_EQ(edit->text(), u"A long name of 25 letters"_s);
    EXPECT_EQ(edit->cursorPosition(), 25);
    // The old name already fills all 25 characters, so none of the three typed letters may be
    // added.
    QTest::keyClicks(edit, u"XYZ"_s);
    EXPECT_EQ(edit->text().size(), 25) << "at most 25 characters";

    // Esc cancels; a new hold and Enter saves.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(panel.nameDialog()->isVisible());
    EXPECT_EQ(saves.size(), 0);
    // Slot 4 is empty: a click there would load nothing, but a hold must still open the name
    // window, with no old text before the typed name.
    QTest::mousePress(panel.slot(4), Qt::LeftButton);
    QTest::qWait(700);
    QTest::mouseRelease(panel.slot(4), Qt::LeftButton);
    ASSERT_TRUE(panel.nameDialog()->isVisible());
    QTest::keyClicks(panel.nameDialog()->edit(), u"Slow practice"_s);
    QTest::keyClick(panel.nameDialog()->edit(), Qt::Key_Return);
    EXPECT_FALSE(panel.nameDialog()->isVisible());
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.at(0).at(0).toInt(), 4);
    EXPECT_EQ(saves.at(0).at(1).toString(), u"Slow practice"_s);
    EXPECT_EQ(panel.slot(4)->text(), u"Slow pr…"_s);
}

TEST(EffectsSection, SlotsShowTheDefaultsAndSettingsSurviveARestart)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    {
        // The inner scope destroys this window before the second one opens the same folder, so the
        // settings can pass between them only through what was saved.
        MainWindow window(DataFolder(data), silent());
        ASSERT_FALSE(window.audioFailed());
        PresetPanel *slots = window.effects()->panel()->presets();
        const QStringList first{u"No FX"_s, u"Rock"_s, u"Room"_s, u"Hall"_s, {}, {}, {}, u"Bass"_s, u"-BASS"_s,
                                {}, {}, {}, {}, {}, u"75%"_s, u"120%"_s, {}, {}, {}, {}, {}};
        // Slot k is compared with list entry k - 1, as slots count from 1 and the list from 0.
        for (int k = 1; k <= 21; ++k)
            EXPECT_EQ(slots->slot(k)->text(), first.at(k - 1)) << k;

        // A slot load marks the slot and shows the preset's equalizer name.
        window.effects()->loadPreset(2);
        EXPECT_TRUE(slots->slot(2)->isLoaded());
        EXPECT_FALSE(slots->slot(1)->isLoaded());
        EXPECT_EQ(window.effects()->panel()->eqPresetButton()->text(), u"Rock"_s);

        EffectsControl &fx = window.effects()->effects();
        // These changes come after the load, so the state to be saved differs from preset 2: band
        // 0 goes from 11 to -4 while the other bands keep the "Rock" values.
        fx.setBand(0, -4);
        fx.toggleMono();
        fx.setPregain(33);
        window.practice()->tempo().chooseSpeed(15);
        window.practice()->tempo().setRpmPosition(-20);
        window.close();
    }
    MainWindow window(DataFolder(data), silent());
    EffectsControl &fx = window.effects()->effects();
    EXPECT_TRUE(fx.eqOn());
    // Band 0 shows the later edit and band 9 the untouched 19 of "Rock". That mixture matches no
    // preset, hence "User" on the button below.
    EXPECT_EQ(fx.band(0), -4);
    EXPECT_EQ(fx.band(9), 19);
    EXPECT_TRUE(fx.monoOn());
    EXPECT_EQ(fx.pregain(), 33);
    EXPECT_EQ(window.practice()->tempo().speedOffset(), 15);
    EXPECT_TRUE(window.practice()->tempo().speedProcessing());
    EXPECT_EQ(window.practice()->tempo().rpmPosition(), -20);
    EXPECT_EQ(window.effects()->panel()->eqPresetButton()->text(), u"User"_s);
    EXPECT_TRUE(window.effects()->panel()->monoToggle()->isChecked());
    // Entry 22 lies just past the 21 slots checked above, so the closing state takes none of the
    // user's places.
    EXPECT_EQ(window.effects()->store().name(22), u"settings on close"_s);
}

TEST(EffectsSection, APresetThatCannotBeWrittenLeavesItsSlotAndSaysWhy)
{
    QTemporaryDir dir;
    MainWindow window(DataFolder(dir.filePath(u"data"_s)), silent());
    QStringList told;
    window.setNotifier([&](const QString &message) { told.append(message); });
    window.show();
    // Returning ENOSPC fails the write step as a full disk would; 0 lets the other steps go ahead.
    loopdeck::testhooks::setFileFaultHook([](loopdeck::testhooks::FileStep step, const QString &) {
        return step == loopdeck::testhooks::FileStep::Write ? ENOSPC : 0;
    });
    PresetNameDialog *dialog = window.effects()->panel()->presets()->nameDialog();
    // Starting the name window directly for slot 6 with an empty name spares the 600 ms hold.
    dialog->start(6, QString(), QPoint());
    QTest::keyClicks(dialog->edit(), u"Slow"_s);
    QTest::keyClick(dialog->edit(), Qt::Key_Return);
    // The hook is set through a free function, not on the window, so it has to be cleared here or
    // it would still be in force when the window closes and in later tests.
    loopdeck::testhooks::setFileFaultHook({});
    // The widget and the store are checked separately, since a slot showing a name that was not
    // stored would mislead the user.
    EXPECT_EQ(window.effects()->panel()->presets()->slot(6)->text(), QString());
    EXPECT_EQ(window.effects()->store().name(6), QString());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(window.dataFolder().filePath(u"presets.dat"_s))) << told[0].toStdString();
    window.close();
}
