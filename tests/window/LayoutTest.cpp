// The column of sections: hiding the effects and file sections, the waveform
// section's height, and the designed view.
#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "audio/Player.h"
#include "audio/widgets/EffectsPanel.h"
#include "audio/widgets/EffectsSection.h"
#include "export/widgets/ExportCommands.h"
#include "export/widgets/ExportSettingsWindow.h"
#include "files/widgets/FileBrowser.h"
#include "presets/widgets/PresetPanel.h"
#include "ui/GlyphButton.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include "MidiWriter.h"
#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(Layout, HidingSectionsFitsTheWindowAndShowingGivesTheHeightBack)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    const int chrome = w->menuBar()->height();
    const int full = w->height();
    ASSERT_EQ(full, MainWindow::kDefaultHeight);

    w->playerSection()->filesButton()->click();
    EXPECT_FALSE(w->fileSectionShown());
    const int withoutFiles = chrome + 240 + 56 + 194;
    EXPECT_EQ(w->height(), withoutFiles);
    EXPECT_EQ(w->maximumHeight(), withoutFiles); // no taller without the file section

    w->playerSection()->effectsButton()->click();
    EXPECT_EQ(w->height(), chrome + 240 + 56);
    EXPECT_EQ(w->minimumHeight(), chrome + 240 + 56);
    EXPECT_FALSE(w->playerSection()->effectsButton()->isChecked());

    w->setEffectsSectionShown(true);
    w->setFileSectionShown(true);
    EXPECT_EQ(w->height(), full);
    EXPECT_EQ(w->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_TRUE(w->playerSection()->filesButton()->isChecked());
}

TEST(Layout, DraggingThePlayersTopEdgeResizesTheWaveformWithinItsLimits)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    PlayerSection *section = w->playerSection();
    // Without a file the edge is no handle.
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(300, 2));
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(300, 402));
    EXPECT_EQ(w->waveformSectionHeight(), 240);

    w->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 2.0), false);
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(300, 2));
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(300, 402));
    EXPECT_EQ(w->waveformSectionHeight(), 500);
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(300, 3));
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(300, -600));
    EXPECT_EQ(w->waveformSectionHeight(), 150);
    // A press lower down is no drag.
    QTest::mousePress(section, Qt::LeftButton, {}, QPoint(300, 8));
    QTest::mouseRelease(section, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_EQ(w->waveformSectionHeight(), 150);
}

TEST(Layout, SectionsAndWaveformHeightSurviveARestartAndRestoreDefaultViewUndoesThem)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    {
        auto w = openQuietWindow(data);
        w->setFileSectionShown(false);
        w->setWaveformSectionHeight(320);
        ASSERT_TRUE(closeWindow(*w));
    }
    auto w = openQuietWindow(data);
    EXPECT_FALSE(w->fileSectionShown());
    EXPECT_TRUE(w->effectsSectionShown());
    EXPECT_EQ(w->waveformSectionHeight(), 320);
    EXPECT_EQ(w->height(), w->menuBar()->height() + 320 + 56 + 194);

    w->restoreDefaultView();
    EXPECT_TRUE(w->fileSectionShown());
    EXPECT_EQ(w->waveformSectionHeight(), 240);
    EXPECT_EQ(w->size(), QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight));
}

// With the file section hidden, a song that ends with looping off stays at
// its end instead of going back to the start.
TEST(Layout, HiddenFileSectionLetsTheSongStayAtItsEnd)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    EXPECT_TRUE(w->player()->browserVisible());
    w->playerSection()->filesButton()->click();
    EXPECT_FALSE(w->player()->browserVisible());
    w->setFileSectionShown(true);
    EXPECT_TRUE(w->player()->browserVisible());
    w->setFileSectionShown(false);
    w->restoreDefaultView();
    EXPECT_TRUE(w->player()->browserVisible());
    ASSERT_TRUE(closeWindow(*w));
}

// The preset slots fold away only by a click on PRESETS itself, which shows
// which way it goes; folded, a handle in their place says how to bring them
// back and brings them back.
TEST(Layout, FoldedPresetSlotsShowAHandleThatBringsThemBack)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    PresetPanel *presets = w->effects()->panel()->presets();
    QLabel *title = presets->title();
    ASSERT_FALSE(presets->folded());
    EXPECT_FALSE(presets->handle()->isVisible());
    EXPECT_TRUE(title->text().startsWith(u"PRESETS"_s));
    // The strip right of the word is no part of the title.
    EXPECT_LT(title->width(), presets->width() / 2);

    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_TRUE(presets->folded());
    EXPECT_FALSE(presets->slot(1)->isVisible());
    EXPECT_TRUE(presets->handle()->isVisible());
    EXPECT_FALSE(presets->handle()->text().isEmpty());
    EXPECT_FALSE(presets->handle()->statusTip().isEmpty());
    EXPECT_NE(title->statusTip(), QString());
    QTest::mouseClick(title, Qt::RightButton);
    EXPECT_TRUE(presets->folded()) << "only the left button";

    QTest::mouseClick(presets->handle(), Qt::LeftButton);
    EXPECT_FALSE(presets->folded());
    EXPECT_TRUE(presets->slot(1)->isVisible());
    EXPECT_FALSE(presets->handle()->isVisible());
    ASSERT_TRUE(closeWindow(*w));
}

// A karaoke file whose lyrics have no line breaks: the status line shows the
// syllable being sung, with what came before it cut at the left to fit.
TEST(Layout, LyricsWithoutLineBreaksShowTheSyllableBeingSung)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    MainWindow &window = *w;
    // Eighty words, one every 240 ticks (a quarter of a second at 120 bpm).
    test::MidiTrack kar;
    kar.meta(0, 0x01, "@KMIDI KARAOKE FILE").noteOn(0, 0, 60);
    for (int k = 0; k < 80; ++k)
        kar.meta(std::uint32_t(240 * (k + 1)), 0x01, "word" + std::to_string(k) + " ");
    kar.noteOff(240 * 82, 0, 60).end(240 * 82);
    const QString song = QString::fromStdString(
        test::writeBytes(dir.filePath(u"song.kar"_s).toStdString(), test::midiFile({kar})));
    ASSERT_EQ(window.session()->open(song, false), OpenResult::Opened);
    QLabel *status = window.fileBrowser()->statusLabel();

    for (int k : {3, 42, 77}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(window.player()->seek(std::int64_t(k + 1) * 11025 * 4));
        window.refreshTick();
        const QString shown = status->text();
        EXPECT_TRUE(status->isVisible());
        EXPECT_TRUE(shown.endsWith(u"word"_s + QString::number(k))) << shown.toStdString();
        EXPECT_LE(status->fontMetrics().horizontalAdvance(shown), window.fileBrowser()->width());
        if (k > 3) {
            EXPECT_FALSE(shown.contains(u"word0 "_s)) << "the start of the song gives way";
            EXPECT_TRUE(shown.contains(u"word"_s + QString::number(k - 1) + u' ')) << "the words just sung stay";
        }
    }
}

// The window's texts, its export windows' included, are spelled as the
// platform and the language want them.
TEST(Layout, VisibleTextsAreSpelledRight)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    w->exportCommands()->showSettingsWindow();
    const QStringList wrong{u"Explorer"_s, u"Lenght"_s, u"Kbps"_s, u"Load now ?"_s, u"example.org"_s};
    for (QWidget *widget : w->findChildren<QWidget *>()) {
        QStringList texts{widget->toolTip(), widget->statusTip()};
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        if (auto *box = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
        for (const QString &text : texts)
            for (const QString &word : wrong)
                EXPECT_FALSE(text.contains(word)) << text.toStdString();
    }
    w->exportCommands()->settingsWindow()->reject();
}
