// The export commands in the player's window: where they sit, what an export
// over the open file does to the player, and the settings kept between runs.
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "export/widgets/ExportCommands.h"
#include "export/widgets/ExportLoopWindow.h"
#include "ui/GlyphButton.h"
#include "export/widgets/ExportSettingsWindow.h"
#include "app/PracticeControls.h"
#include "markers/MarkerDocument.h"
#include "trainer/Trainer.h"
#include "trainer/widgets/TrainerPanel.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Finds the menu by its caption, which includes the mnemonic's ampersand. Returns null when there
// is no such menu.
QMenu *fileMenu(MainWindow &w)
{
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == u"&File"_s)
            return a->menu();
    return nullptr;
}

// Runs the export started just before and waits for its end.
ExportJob::Result waitForExport(ExportCommands *commands)
{
    // Filled by the handler below, which runs inside loop.exec(). The loop is also the
    // connection's context object, so the handler is disconnected when this function returns and
    // cannot touch these locals later.
    ExportJob::Result result;
    bool done = false;
    QEventLoop loop;
    QObject::connect(commands, &ExportCommands::finished, &loop, [&](const ExportJob::Result &r) {
        result = r;
        done = true;
        loop.quit();
    });
    // Ends the wait after 60 seconds so that a stuck export fails the test instead of hanging it;
    // done is then still false.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Entered only while a job runs, since otherwise no finished signal would come to end the
    // loop.
    if (commands->isRunning())
        loop.exec();
    EXPECT_TRUE(done) << "the export did not end";
    return result;
}

} // namespace

TEST(ExportWindow, TheFileMenuOffersTheExportsBeforeExitOnlyWithAFileOpen)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    QMenu *file = fileMenu(*w);
    ASSERT_TRUE(file);
    QStringList captions;
    for (QAction *a : file->actions())
        captions << a->text();
    // indexOf gives -1 when the caption is missing, hence the check before the index is used.
    const qsizetype save = captions.indexOf(u"Save file as"_s);
    ASSERT_GE(save, 0);
    // Comparing four captions in a row checks their order and that nothing stands between them.
    EXPECT_EQ(captions.mid(save, 4), (QStringList{u"Save file as"_s, u"Save current loop as"_s,
                                                  u"Save all regions as"_s, u"Export settings"_s}));
    EXPECT_LT(save, captions.indexOf(u"E&xit"_s));

    // The items are enabled or disabled when the menu is about to show. The test never opens the
    // menu, so it sends the signal itself, once without a file and once with one.
    Q_EMIT file->aboutToShow();
    EXPECT_FALSE(file->actions().at(save)->isEnabled());
    w->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 1.0), false);
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(file->actions().at(save)->isEnabled());
}

// The player has to let go of the file, wait for the job and open the result, without treating
// this as the user leaving the file: unsaved markers stay and no question is asked.
TEST(ExportWindow, ExportOverTheOpenFileReopensItStoppedWithItsMarkersAndNoQuestion)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    int questions = 0;
    w->setMarkerAsker([&](const QString &, Choices) {
        ++questions;
        return Answer::No;
    });
    const QString take = writeSilentWav(dir.filePath(u"take.wav"_s), 2.0);
    ASSERT_EQ(w->session()->open(take, true), OpenResult::Opened);
    w->markers()->addMarker(44100 * 4, true, true); // unsaved
    const qint64 before = QFileInfo(take).size();

    ExportCommands *commands = w->exportCommands();
    // Choosing the open file's own path is what turns the export into a replacement of its source.
    commands->setPathChooser([&](ExportFormat, const QString &) { return take; });
    // 48000 Hz: the replaced file differs from the one that was open.
    commands->settings().setRate(ExportFormat::Wav, 48000);
    commands->exportWholeFile(ExportFormat::Wav);
    EXPECT_TRUE(commands->isRunning());
    EXPECT_EQ(w->player()->playStream(), nullptr); // let go while the job runs
    EXPECT_FALSE(w->centralWidget()->isEnabled());

    bool done = false;
    QEventLoop loop;
    // Connected after the start, which is soon enough because the end of the job is reported
    // through the event loop entered below.
    QObject::connect(commands, &ExportCommands::finished, &loop, [&](const ExportJob::Result &r) {
        EXPECT_EQ(r.status, ExportJob::Status::Done) << r.message.toStdString();
        EXPECT_TRUE(r.replacedSource);
        done = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(done);

    EXPECT_TRUE(w->centralWidget()->isEnabled());
    ASSERT_NE(w->player()->playStream(), nullptr);
    EXPECT_FALSE(w->player()->isPlaying());
    EXPECT_EQ(w->player()->currentFile(), take);
    EXPECT_EQ(w->player()->channelInfo().rate, 48000);
    // Two seconds at 48000 Hz take more bytes than at 44100 Hz, so a changed size shows that the
    // file really was rewritten.
    EXPECT_NE(QFileInfo(take).size(), before);
    EXPECT_EQ(w->markers()->markers().count(), 1);
    EXPECT_TRUE(w->markers()->hasUnsavedChanges());
    EXPECT_EQ(questions, 0);
}

// Sets the values through the settings window's own controls, closes the main window, and reads
// them from a second one on the same data folder.
TEST(ExportWindow, ExportSettingsSurviveARestart)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"d"_s);
    {
        auto w = openQuietWindow(data, false);
        ExportCommands *commands = w->exportCommands();
        commands->showSettingsWindow();
        ExportSettingsWindow *s = commands->settingsWindow();
        ASSERT_TRUE(s && s->isVisible());
        // findText gives -1 for a text that is not in the list, which leaves the box without a
        // selection instead of choosing a wrong entry.
        auto pick = [](QComboBox *box, const QString &text) { box->setCurrentIndex(box->findText(text)); };
        // The bitrate is remembered for each rate, so the order matters: 64 kbps is set while
        // 22050 Hz is chosen and 192 kbps while 48000 Hz is. The last rate picked is the one in
        // force after the restart.
        pick(s->rateBox(ExportFormat::Mp3), u"22050 Hz"_s);
        pick(s->mp3BitrateBox(), u"64 kbps"_s);
        pick(s->rateBox(ExportFormat::Mp3), u"48000 Hz"_s);
        pick(s->mp3BitrateBox(), u"192 kbps"_s);
        pick(s->rateBox(ExportFormat::Wma), u"11025 Hz"_s);
        s->monoButton(ExportFormat::Wav)->click();
        s->oggQualitySlider()->setValue(8);
        // Applied before closing; the values are expected back from the next window.
        s->applyButton()->click();
        ASSERT_TRUE(closeWindow(*w));
    }
    auto w = openQuietWindow(data, false);
    ExportSettings &e = w->exportCommands()->settings();
    EXPECT_EQ(e.rate(ExportFormat::Mp3), 48000);
    EXPECT_EQ(e.mp3Bitrate(), 192);
    // Going back to the other rate must bring its own bitrate, 64, which shows that both pairs
    // were stored and not just the current one.
    e.setRate(ExportFormat::Mp3, 22050);
    EXPECT_EQ(e.mp3Bitrate(), 64);
    EXPECT_EQ(e.rate(ExportFormat::Wma), 11025);
    // Mono was never clicked for this format, only for Wav; the single channel is expected
    // together with the 11025 Hz picked above.
    EXPECT_EQ(e.channels(ExportFormat::Wma), 1);
    EXPECT_EQ(e.channels(ExportFormat::Wav), 1);
    EXPECT_EQ(e.oggQuality(), 8);
    // The mono choice for Wav must not spread to the other formats.
    EXPECT_EQ(e.channels(ExportFormat::Mp3), 2);
}

// An export to another file needs nothing of the player: it plays on with its
// stream, position, loop, trainer and markers as they were.
TEST(ExportWindow, ExportToAnotherFileLeavesThePlayerAsItWas)
{
    QTemporaryDir dir;
    auto w = openQuietWindow(dir.filePath(u"d"_s));
    const QString take = writeSilentWav(dir.filePath(u"take.wav"_s), 4.0);
    Player *player = w->player();
    ASSERT_EQ(w->session()->open(take, true), OpenResult::Opened);
    const std::int64_t second = 44100 * 4;
    w->markers()->addMarker(second, true, true);
    w->markers()->addMarker(2 * second, true, true);
    player->setLoopStart(second);
    player->setLoopEnd(2 * second);
    w->practice()->showTrainerSection(Trainer::Section::Speed);
    w->practice()->trainerPanel()->speedActive()->click();
    ASSERT_TRUE(w->practice()->trainer().speedOn());
    ASSERT_TRUE(player->isPlaying());
    // Kept only to compare the address afterwards: a reopened file would have a new stream.
    const audio::TempoStream *stream = player->playStream();

    ExportCommands *commands = w->exportCommands();
    commands->setPathChooser([&](ExportFormat, const QString &) { return dir.filePath(u"loop.wav"_s); });
    // exportLoop() asks through its own window and does not return until that is answered, so the
    // accept has to be queued beforehand and runs once the window's event loop does.
    QTimer::singleShot(0, commands->loopWindow(), [commands] { commands->loopWindow()->accept(); });
    commands->exportLoop(ExportFormat::Wav);
    ASSERT_TRUE(commands->isRunning());
    // The controls are locked during this export too, although the player keeps its stream.
    EXPECT_FALSE(w->centralWidget()->isEnabled());
    const ExportJob::Result result = waitForExport(commands);
    EXPECT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
    EXPECT_FALSE(result.replacedSource);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"loop.wav"_s)));

    EXPECT_TRUE(w->centralWidget()->isEnabled());
    EXPECT_EQ(player->playStream(), stream) << "the file was not reopened";
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->loopStart(), second);
    EXPECT_EQ(player->loopEnd(), 2 * second);
    EXPECT_TRUE(w->practice()->trainer().speedOn());
    EXPECT_EQ(w->markers()->markers().count(), 2);
    EXPECT_TRUE(w->markers()->hasUnsavedChanges());
}

// An export over the open file reopens it; the loop and the position come back
// when they fit in what was written, else the whole file from its start.
TEST(ExportWindow, ExportOverTheOpenFileKeepsTheLoopAndPositionThatStillFit)
{
    // The open file has 4 seconds of 176400 bytes, 705600 in all. At 22050 Hz the new one has
    // half, 352800, so the loop end at 529200 lies beyond it and the position at 352800 is already
    // its end.
    const struct
    {
        const char *name;
        int rate; // of the file written over the open one
        bool fits;
    } cases[] = {{"same format", 44100, true}, {"half the bytes", 22050, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto w = openQuietWindow(dir.filePath(u"d"_s));
        const QString take = writeSilentWav(dir.filePath(u"take.wav"_s), 4.0);
        Player *player = w->player();
        ASSERT_EQ(w->session()->open(take, false), OpenResult::Opened);
        const std::int64_t second = 44100 * 4;
        player->setLoopStart(second);
        player->setLoopEnd(3 * second);
        // Inside the loop and away from the start, so a position that was restored can be told
        // from one that was reset.
        ASSERT_TRUE(player->seek(2 * second));

        ExportCommands *commands = w->exportCommands();
        commands->setPathChooser([&](ExportFormat, const QString &) { return take; });
        commands->settings().setRate(ExportFormat::Wav, c.rate);
        commands->exportWholeFile(ExportFormat::Wav);
        const ExportJob::Result result = waitForExport(commands);
        ASSERT_EQ(result.status, ExportJob::Status::Done) << result.message.toStdString();
        ASSERT_TRUE(result.replacedSource);

        ASSERT_NE(player->playStream(), nullptr);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->channelInfo().rate, c.rate);
        if (c.fits) {
            EXPECT_EQ(player->loopStart(), second);
            EXPECT_EQ(player->loopEnd(), 3 * second);
            EXPECT_EQ(player->playStream()->position(), 2 * second);
        } else {
            EXPECT_EQ(player->loopStart(), 0);
            // The loop's end is the last byte, not the length, when it covers the whole file.
            EXPECT_EQ(player->loopEnd(), player->streamLength() - 1);
            EXPECT_EQ(player->playStream()->position(), 0);
        }
    }
}
