// The export's windows: the loop count, the settings, and the commands that
// run a job behind the progress window and hand the file back afterwards.
#include "ExportTestSupport.h"
#include "MidiWriter.h"

#include "export/widgets/ExportCommands.h"
#include "export/widgets/ExportLoopWindow.h"
#include "export/widgets/ExportProgressWindow.h"
#include "export/widgets/ExportSettingsWindow.h"

#include "audio/engine/MidiRender.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
// Bytes per frame of 16-bit stereo. Loop ranges, markers and stream lengths here are byte counts,
// so frame numbers are multiplied by it.
constexpr int kBpf = 4;

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Picks the item with this text; false when there is none.
bool choose(QComboBox *box, const QString &text)
{
    // The match is exact and case-sensitive, so callers give the whole item text with its unit.
    const int i = box->findText(text);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
}

} // namespace

TEST(ExportLoopWindow, TakesAtMostThreeDigitsAndShowsTheLengthForTheTypedCount)
{
    ExportLoopWindow window;
    std::vector<std::pair<int, bool>> asked;
    // The callback gives two seconds per repetition, so the label's text reveals which count the
    // window asked about.
    window.prepare(
        [&](int n, bool routine) {
            asked.emplace_back(n, routine);
            return routine ? u"routine"_s : QString::number(n * 2) + u" s"_s;
        },
        false);
    EXPECT_EQ(window.countEdit()->text(), u"1"_s);
    EXPECT_EQ(window.lengthLabel()->text(), u"2 s"_s);
    // isHidden() tells the box's own state. isVisible() would be false in either case, because the
    // window is never shown here.
    EXPECT_TRUE(window.routineBox()->isHidden());

    window.countEdit()->clear();
    // Typed as key events, because a validator on a QLineEdit judges what the user types and not
    // what setText() puts in.
    QTest::keyClicks(window.countEdit(), u"1a2-34"_s);
    EXPECT_EQ(window.countEdit()->text(), u"123"_s); // no letter, no sign, no fourth digit
    EXPECT_EQ(window.lengthLabel()->text(), u"246 s"_s);
    EXPECT_EQ(window.repetitions(), 123);

    // "000" shows the length of none and exports once; an empty box means once.
    window.countEdit()->setText(u"000"_s);
    EXPECT_EQ(window.lengthLabel()->text(), u"0 s"_s);
    EXPECT_EQ(window.repetitions(), 1);
    window.countEdit()->clear();
    EXPECT_EQ(window.repetitions(), 1);
    EXPECT_EQ(window.lengthLabel()->text(), u"2 s"_s);
}

TEST(ExportLoopWindow, OffersTheWholeRoutineOnlyWhileTheTrainerIsOn)
{
    ExportLoopWindow window;
    window.prepare([](int n, bool routine) { return routine ? u"routine"_s : QString::number(n); }, true);
    EXPECT_FALSE(window.routineBox()->isHidden());
    // Being offered the routine is not the same as choosing it: until the box is ticked the count
    // still holds.
    EXPECT_FALSE(window.wholeRoutine());
    window.routineBox()->setChecked(true);
    EXPECT_TRUE(window.wholeRoutine());
    // Ticking the box alone refreshes the label, with the routine flag set in the callback, and
    // the count is locked because it no longer matters.
    EXPECT_EQ(window.lengthLabel()->text(), u"routine"_s);
    EXPECT_FALSE(window.countEdit()->isEnabled());

    // The next showing with the trainer off: no routine, whatever was ticked.
    window.prepare([](int n, bool) { return QString::number(n); }, false);
    // The box was left ticked above, so this would fail if a tick survived into a showing without
    // the trainer.
    EXPECT_FALSE(window.wholeRoutine());
    EXPECT_TRUE(window.countEdit()->isEnabled());
}

TEST(ExportSettingsWindow, EachMp3FamilyKeepsItsBitrateAndWmaAtItsEdgeRatesKeepsOneChannelChoice)
{
    ExportSettings settings([](int rate, int channels) {
        // A stand-in encoder list: fewer bitrates for mono and low rates.
        std::vector<int> kbps{320, 256, 192, 160, 128, 96, 64, 48, 32};
        // Drops 320, 256 and 192. The first WMA item then tells which rate and channels the list
        // was asked for: 160 kbps for mono at 11025 Hz, 320 kbps for stereo at 48000 Hz.
        if (channels == 1 || rate < 32000)
            kbps.erase(kbps.begin(), kbps.begin() + 3);
        return kbps;
    });
    ExportSettingsWindow window(settings);
    EXPECT_EQ(window.windowTitle(), u"Loopdeck-export settings"_s);
    QComboBox *mp3Rate = window.rateBox(ExportFormat::Mp3);
    QComboBox *mp3Bitrate = window.mp3BitrateBox();
    EXPECT_EQ(mp3Bitrate->currentText(), u"128 kbps"_s);

    ASSERT_TRUE(choose(mp3Rate, u"22050 Hz"_s));
    // The MP3 bitrates are not taken from the list above, which has no 8 kbps. At 22050 Hz they
    // run from 160 down to 8, the range of the lower MPEG sample rates.
    EXPECT_EQ(itemsOf(mp3Bitrate).first(), u"160 kbps"_s);
    EXPECT_EQ(itemsOf(mp3Bitrate).last(), u"8 kbps"_s);
    // Each group of rates remembers its own bitrate. 64 is picked at 22050 Hz, 48000 Hz still
    // shows its untouched 128 and is then set to 256, and going back to 22050 Hz brings 64 again.
    ASSERT_TRUE(choose(mp3Bitrate, u"64 kbps"_s));
    ASSERT_TRUE(choose(mp3Rate, u"48000 Hz"_s));
    EXPECT_EQ(mp3Bitrate->currentText(), u"128 kbps"_s);
    ASSERT_TRUE(choose(mp3Bitrate, u"256 kbps"_s));
    ASSERT_TRUE(choose(mp3Rate, u"22050 Hz"_s));
    EXPECT_EQ(mp3Bitrate->currentText(), u"64 kbps"_s);
    // The draft holds the choice at once, without Apply, and follows the rate now selected in the
    // window.
    EXPECT_EQ(window.draft().encodeSettings(ExportFormat::Mp3).bitrateKbps, 64);

    ASSERT_TRUE(choose(window.rateBox(ExportFormat::Wma), u"11025 Hz"_s));
    // At 11025 Hz only mono can be chosen and at 48000 Hz only stereo. The window moves the choice
    // itself, so the bitrate list must be refilled for the new channel count as well as for the
    // new rate.
    EXPECT_FALSE(window.stereoButton(ExportFormat::Wma)->isEnabled());
    EXPECT_TRUE(window.monoButton(ExportFormat::Wma)->isChecked());
    EXPECT_EQ(itemsOf(window.wmaBitrateBox()).first(), u"160 kbps"_s);
    ASSERT_TRUE(choose(window.rateBox(ExportFormat::Wma), u"48000 Hz"_s));
    EXPECT_FALSE(window.monoButton(ExportFormat::Wma)->isEnabled());
    EXPECT_TRUE(window.stereoButton(ExportFormat::Wma)->isChecked());
    EXPECT_EQ(itemsOf(window.wmaBitrateBox()).first(), u"320 kbps"_s);
}

TEST(ExportSettingsWindow, ResetAllKeepsTheOggRateAndChannelsAndTheQualityLabelFollowsTheSlider)
{
    ExportSettings settings([](int, int) { return std::vector<int>{192, 160, 128, 96, 64, 48}; });
    ExportSettingsWindow window(settings);
    int changes = 0;
    QObject::connect(&window, &ExportSettingsWindow::settingsChanged, [&] { ++changes; });
    // Rate, channels and quality of Ogg are all moved away from their starting values, so the
    // checks after the reset can tell which of them it leaves alone.
    ASSERT_TRUE(choose(window.rateBox(ExportFormat::Ogg), u"22050 Hz"_s));
    window.monoButton(ExportFormat::Ogg)->click();
    window.oggQualitySlider()->setValue(7);
    EXPECT_EQ(window.oggQualityLabel()->text(), u"7"_s);
    window.monoButton(ExportFormat::Wav)->click();
    ASSERT_TRUE(choose(window.rateBox(ExportFormat::Wav), u"8000 Hz"_s));

    // The reset works on the window's controls only. WAV goes back to the source's rate and
    // stereo, and the Ogg quality to 3, while the settings object stays as it was.
    window.resetButton()->click();
    EXPECT_EQ(window.rateBox(ExportFormat::Wav)->currentText(), u"Same as the source"_s);
    EXPECT_TRUE(window.stereoButton(ExportFormat::Wav)->isChecked());
    EXPECT_EQ(window.oggQualitySlider()->value(), 3);
    EXPECT_EQ(window.oggQualityLabel()->text(), u"3"_s);
    EXPECT_EQ(window.wmaBitrateBox()->currentText(), u"64 kbps"_s); // the fifth offered
    EXPECT_EQ(window.rateBox(ExportFormat::Ogg)->currentText(), u"22050 Hz"_s);
    EXPECT_TRUE(window.monoButton(ExportFormat::Ogg)->isChecked());
    EXPECT_EQ(changes, 0) << "nothing holds before Apply";
    // The window already shows 22050 Hz here. The settings keep their old 44100 until Apply copies
    // the draft over.
    EXPECT_EQ(settings.rate(ExportFormat::Ogg), 44100);

    window.applyButton()->click();
    // One signal for the whole set of edits, not one for each changed control.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings.rate(ExportFormat::Ogg), 22050);
    EXPECT_EQ(settings.channels(ExportFormat::Ogg), 1);
    EXPECT_EQ(settings.oggQuality(), 3);
}

// Closing the window any way but Apply changes nothing; the next showing
// starts from the settings as they are.
TEST(ExportSettingsWindow, CloseWithoutApplyChangesNothing)
{
    ExportSettings settings([](int, int) { return std::vector<int>{192, 160, 128, 96, 64, 48}; });
    ExportSettingsWindow window(settings);
    int changes = 0;
    QObject::connect(&window, &ExportSettingsWindow::settingsChanged, [&] { ++changes; });
    // The three ways out run in turn on the same window and settings, so an edit that leaked
    // through one of them would show up in the next turn.
    const std::function<void()> closers[] = {
        [&] { window.cancelButton()->click(); },
        [&] { window.close(); },
        [&] { QTest::keyClick(&window, Qt::Key_Escape); },
    };
    for (const auto &closeIt : closers) {
        // Called before each showing to load the controls from the settings again. The check below
        // relies on it, since the previous turn left the WAV rate at 44100 Hz.
        window.showSettings();
        window.show();
        EXPECT_EQ(window.rateBox(ExportFormat::Wav)->currentText(), u"Same as the source"_s);
        ASSERT_TRUE(choose(window.rateBox(ExportFormat::Wav), u"44100 Hz"_s));
        ASSERT_TRUE(choose(window.wmaBitrateBox(), u"192 kbps"_s));
        window.oggQualitySlider()->setValue(9);
        closeIt();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(settings.rate(ExportFormat::Wav), ExportSettings::kSameAsSource);
        // 128 is the bitrate the settings start with. It differs from the 64 that the reset picks
        // from this same list, so it also shows that no reset took place.
        EXPECT_EQ(settings.wmaBitrate(), 128);
        EXPECT_EQ(settings.oggQuality(), 3);
    }
    EXPECT_EQ(changes, 0);
}

namespace {

// The commands over a real two-second file, with a window that records what
// it was asked.
class ExportCommandsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        source = dir.filePath(u"song.wav"_s);
        writeClickWav(source, {kRate, 2}, 2 * kRate, {kRate / 4, kRate * 3 / 2});
        out = dir.filePath(u"out"_s);
        ASSERT_TRUE(QDir().mkpath(out));
        host = std::make_unique<QWidget>();
        ExportCommands::Window w;
        // The callbacks read the fixture's fields at the time of the call. A test can therefore
        // change the source, the loop, the markers or the looping flag between exports without
        // building the commands again.
        w.currentFile = [this] { return source; };
        w.format = [] { return audio::ChannelInfo{kRate, 2}; };
        // In bytes: 2 × 44100 frames × 4 = 352800.
        w.streamLength = [] { return std::int64_t(2 * kRate * kBpf); };
        w.loop = [this] { return loopRange; };
        w.markerPositions = [this] { return markers; };
        // Only the source path is filled in here. The other settings keep their defaults.
        w.sound = [this] {
            RenderJob::Settings s;
            s.sourcePath = source.toStdString();
            return s;
        };
        w.speedRatio = [] { return 1.0; };
        w.rpmRatio = [] { return 1.0; };
        w.trainer = [] { return std::nullopt; };
        w.looping = [this] { return looping; };
        // The flag tells whether the export will overwrite the open file. Both calls go into one
        // list, so a test checks their order as well as their number.
        w.suspend = [this](bool replacing) { events << (replacing ? u"suspend replacing"_s : u"suspend"_s); };
        w.resume = [this](bool replaced) { events << (replaced ? u"resume replaced"_s : u"resume"_s); };
        w.notify = [this](const QString &message) { notices << message; };
        w.loopName = [this] { return loopName; };
        w.status = [this](const QString &text) { statuses << text; };
        commands = std::make_unique<ExportCommands>(std::move(w), host.get());
        // Takes the place of the save dialog. It records the format and the suggested path, then
        // answers with chosenPath. While that is empty, the export ends as if the dialog had been
        // cancelled.
        commands->setPathChooser([this](ExportFormat format, const QString &folder) {
            chosenFormats << format;
            startFolders << folder;
            return chosenPath;
        });
    }

    // The commands must go while all the fields still exist. events, notices, statuses and
    // loopName are declared after commands, so they would be destroyed before it, yet the
    // callbacks refer to them.
    void TearDown() override { commands.reset(); }

    // Runs the event loop until the job has ended (at most 60 s).
    std::optional<ExportJob::Result> waitForJob()
    {
        std::optional<ExportJob::Result> result;
        QEventLoop loop;
        // The local loop is the connection's context object, so the connection ends with it and
        // the lambda cannot touch result after this function has returned.
        QObject::connect(commands.get(), &ExportCommands::finished, &loop, [&](const ExportJob::Result &r) {
            result = r;
            loop.quit();
        });
        // On a timeout the result stays empty, so the caller's ASSERT_TRUE(result) fails instead
        // of the test hanging.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // A job that has already ended gives an empty result too, since its signal went out before
        // the connection was made. Call this straight after starting the export.
        if (commands->isRunning())
            loop.exec();
        return result;
    }

    QTemporaryDir dir;
    QString source, out, chosenPath;
    // Bytes 88200 to 176400, which is 0.5 s to 1 s of the file.
    std::pair<std::int64_t, std::int64_t> loopRange{kRate / 2 * kBpf, kRate * kBpf};
    bool looping = true;
    std::vector<std::int64_t> markers;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<ExportCommands> commands;
    QStringList events, notices, startFolders, statuses;
    QString loopName;
    QList<ExportFormat> chosenFormats;
};

} // namespace

TEST_F(ExportCommandsTest, FileMenuGetsTheThreeSubmenusOfFourFormatsAndTheSettingsCommand)
{
    QMenu file;
    QAction *exit = file.addAction(u"Exit"_s);
    // The second argument is the action to insert before, which keeps Exit at the end of the menu.
    commands->addToMenu(&file, exit);
    QStringList captions;
    for (QAction *a : file.actions())
        if (!a->isSeparator())
            captions << a->text();
    EXPECT_EQ(captions, (QStringList{u"Save file as"_s, u"Save current loop as"_s, u"Save all regions as"_s,
                                     u"Export settings"_s, u"Exit"_s}));
    // Only entries with a submenu are checked, which passes over the settings command, Exit and
    // the separators.
    for (QAction *a : file.actions()) {
        if (!a->menu())
            continue;
        QStringList formats;
        for (QAction *f : a->menu()->actions())
            formats << f->text();
        EXPECT_EQ(formats, (QStringList{u"wav"_s, u"mp3"_s, u"ogg"_s, u"wma"_s})) << a->text().toStdString();
    }
}

TEST_F(ExportCommandsTest, LoopExportAsksTheCountRunsBehindTheProgressWindowAndHandsTheFileBack)
{
    chosenPath = out + u"/loop.wav"_s;
    // The count window is modal: it is answered from the event loop it runs.
    QTimer::singleShot(0, commands.get(), [this] {
        ExportLoopWindow *w = commands->loopWindow();
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), u"Export loop"_s);
        w->countEdit()->setText(u"3"_s);
        EXPECT_EQ(w->lengthLabel()->text(), u"0:01.500"_s); // 3 × 0.5 s
        w->okButton()->click();
    });
    commands->exportLoop(ExportFormat::Wav);
    EXPECT_EQ(chosenFormats, QList<ExportFormat>{ExportFormat::Wav});
    // The open file's folder at first, and a name for the loop.
    EXPECT_EQ(startFolders, QStringList{dir.filePath(u"song loop.wav"_s)});
    // exportLoop() returns once the window and the path chooser are answered, with the job still
    // under way. The player is suspended by then, and its resume has to wait for the end of the
    // job.
    EXPECT_TRUE(commands->isRunning());
    EXPECT_TRUE(commands->progressWindow()->isVisible());
    EXPECT_EQ(events, QStringList{u"suspend"_s});

    const auto result = waitForJob();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExportJob::Status::Done) << result->message.toStdString();
    EXPECT_FALSE(commands->progressWindow()->isVisible());
    EXPECT_EQ(events, (QStringList{u"suspend"_s, u"resume"_s}));
    EXPECT_TRUE(notices.isEmpty());
    const Decoded d = decodeFile(chosenPath.toStdString());
    ASSERT_TRUE(d.ok);
    // Three passes of 22050 frames make 66150, so no pass may gain or lose a frame.
    EXPECT_EQ(d.frames(), 3 * kRate / 2);
    // The click at 0.25 s is outside the loop (0.5 … 1 s); the one at 1.5 s too.
    EXPECT_TRUE(findClicks(d).empty());
}

// The save dialog suggests a name for what is exported and says in its title
// what that is; a finished export tells where its files went.
TEST_F(ExportCommandsTest, SaveDialogSuggestsANameAndAFinishedExportSaysWhereItWent)
{
    const struct
    {
        const char *kind;
        ExportFormat format;
        // A named region replaces the word "loop" in the suggestion. Its slash would split the
        // path into folders, so "Chorus/2" becomes "Chorus-2".
        QString region; // the name of the marker at the loop's start
        QString name;
        QString title;
    } cases[] = {
        {"whole", ExportFormat::Mp3, {}, u"song.mp3"_s, u"Export the whole file as Mp3"_s},
        {"loop", ExportFormat::Ogg, {}, u"song loop.ogg"_s, u"Export the current loop, 2 times as Ogg"_s},
        {"loop", ExportFormat::Wav, u"Chorus/2"_s, u"song Chorus-2.wav"_s, u"Export the current loop, 2 times as Wav"_s},
        {"regions", ExportFormat::Wma, {}, u"song.wma"_s, u"Export all regions as Wma, one numbered file each"_s},
    };
    // chosenPath is still empty, so each case stops at the path chooser. That is far enough to
    // record the suggested path and to set the dialog's title.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The chooser appends to this list, so it is emptied to leave one entry per case.
        startFolders.clear();
        loopName = c.region;
        const std::string kind = c.kind;
        if (kind == "whole") {
            commands->exportWholeFile(c.format);
        } else if (kind == "loop") {
            // Queued before exportLoop(), because that call blocks in the modal count window until
            // this has answered it.
            QTimer::singleShot(0, commands.get(), [this] {
                commands->loopWindow()->countEdit()->setText(u"2"_s);
                commands->loopWindow()->okButton()->click();
            });
            commands->exportLoop(c.format);
        } else {
            commands->exportRegions(c.format);
        }
        EXPECT_EQ(startFolders, QStringList{dir.filePath(c.name)});
        EXPECT_EQ(commands->saveDialogTitle(), c.title);
    }
    EXPECT_TRUE(statuses.isEmpty()) << "cancelled: nothing to tell";

    chosenPath = out + u"/take.wav"_s;
    commands->exportWholeFile(ExportFormat::Wav);
    ASSERT_TRUE(waitForJob());
    EXPECT_EQ(statuses, QStringList{u"Exported to "_s + chosenPath});
    // Markers at 0.5 s and 1 s cut the two-second file into three regions: 0 to 0.5 s, 0.5 to 1 s
    // and 1 to 2 s. Hence the three numbered files below.
    markers = {kRate / 2 * kBpf, kRate * kBpf};
    commands->exportRegions(ExportFormat::Wav);
    ASSERT_TRUE(waitForJob());
    ASSERT_EQ(statuses.size(), 2);
    // With several files the message gives the folder once, then the first and last names.
    EXPECT_EQ(statuses[1], u"Exported 3 files to "_s + out + u": 1-take.wav … 3-take.wav"_s);
}

TEST_F(ExportCommandsTest, ClosingTheCountWindowOrTheSaveDialogExportsNothing)
{
    QTimer::singleShot(0, commands.get(), [this] { commands->loopWindow()->reject(); });
    commands->exportLoop(ExportFormat::Mp3);
    // Rejecting the count window ends the export before a path is asked for.
    EXPECT_TRUE(chosenFormats.isEmpty());
    chosenPath.clear(); // the save dialog cancelled
    commands->exportWholeFile(ExportFormat::Mp3);
    // The one entry comes from the whole-file export, which has no count window and goes straight
    // to the path.
    EXPECT_EQ(chosenFormats.size(), 1);
    EXPECT_FALSE(commands->isRunning());
    // The player is not suspended until a path has been chosen, so a cancelled dialog does not
    // interrupt playback.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(QDir(out).isEmpty());
}

TEST_F(ExportCommandsTest, RegionExportOverTheOpenFileReplacesItAfterTheRenderAndSaysSo)
{
    markers = {kRate * kBpf}; // one marker in the middle: two regions
    chosenPath = out + u"/take.ogg"_s;
    commands->exportRegions(ExportFormat::Ogg);
    auto result = waitForJob();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExportJob::Status::Done);
    EXPECT_TRUE(QFile::exists(out + u"/1-take.ogg"_s));
    EXPECT_TRUE(QFile::exists(out + u"/2-take.ogg"_s));

    // The region export above has added its own suspend and resume, which would otherwise be
    // counted below.
    events.clear();
    // The open file is now both what the render reads and what it replaces. The window must hear
    // of this at both ends, so that it can let go of the old file and take up the new one.
    chosenPath = source;
    commands->exportWholeFile(ExportFormat::Wav);
    result = waitForJob();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExportJob::Status::Done);
    EXPECT_EQ(events, (QStringList{u"suspend replacing"_s, u"resume replaced"_s}));
}

TEST_F(ExportCommandsTest, CancelInTheProgressWindowLeavesTheFolderAsItWasAndAFailureIsTold)
{
    // An existing file at the target path shows whether a cancelled export writes over it before
    // the render is complete.
    QFile older(out + u"/whole.mp3"_s);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older file");
    older.close();
    chosenPath = out + u"/whole.mp3"_s;
    QTimer::singleShot(0, commands.get(), [this] {
        // 999 passes of half a second are more than eight minutes of audio, which leaves time to
        // cancel while the job runs.
        commands->loopWindow()->countEdit()->setText(u"999"_s);
        commands->loopWindow()->okButton()->click();
    });
    commands->exportLoop(ExportFormat::Mp3);
    // CANCEL once the job reports progress.
    QObject::connect(commands->progressWindow()->gauge(), &QProgressBar::valueChanged, commands.get(), [this] {
        if (commands->progressWindow()->cancelButton()->isEnabled())
            commands->progressWindow()->cancelButton()->click();
    });
    auto result = waitForJob();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExportJob::Status::Cancelled);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // fail this.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{u"whole.mp3"_s});
    EXPECT_EQ(fileBytes(out + u"/whole.mp3"_s), QByteArray("an older file"));
    // The user asked for the cancel, so no message follows, but the player is still resumed.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(events, (QStringList{u"suspend"_s, u"resume"_s}));

    // A folder that is not there: the window is handed back and told why.
    events.clear();
    // The folder "gone" is never created, so the export has nowhere to write.
    chosenPath = dir.filePath(u"gone/whole.mp3"_s);
    commands->exportWholeFile(ExportFormat::Mp3);
    result = waitForJob();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExportJob::Status::Failed);
    ASSERT_EQ(notices.size(), 1);
    // The message has to name the file concerned. Its exact wording is left open.
    EXPECT_TRUE(notices.first().contains(u"whole.mp3"_s)) << notices.first().toStdString();
    EXPECT_EQ(events, (QStringList{u"suspend"_s, u"resume"_s}));
}

TEST_F(ExportCommandsTest, MidiLoopEndsAtTheLastEventOnlyWhileThePlayerLoops)
{
    // One second of song, the loop from 0.5 s to the end of its decay tail.
    MidiTrack track;
    track.noteOn(0, 0, 60).end(960);
    // Changing the field is enough, because the commands ask for the current file through the
    // callback.
    source = dir.filePath(u"song.mid"_s);
    writeBytes(source.toStdString(), midiFile({track}));
    // In frames: one second of song plus the decay tail that the player adds after the last event.
    const std::int64_t whole = kRate + audio::kDecayTailFrames;
    loopRange = {kRate / 2 * kBpf, whole * kBpf};

    struct Case
    {
        const char *what;
        bool loop, looping;
        // With looping on, each pass runs from 0.5 s to the last event at 1 s, so two passes give
        // 2 × 22050 = 44100 frames. With looping off, each pass also holds the whole tail. A
        // whole-file export keeps the tail even while the player loops.
        std::int64_t frames;
    } cases[] = {
        {"loop, looping on", true, true, 2 * (kRate / 2)},
        {"loop, looping off", true, false, 2 * (whole - kRate / 2)},
        {"whole file, looping on", false, true, whole},
    };
    for (const Case &c : cases) {
        looping = c.looping;
        // Each case gets a file of its own, so a length left over from an earlier case cannot pass
        // for this one.
        chosenPath = out + u"/"_s + QString::fromLatin1(c.what).replace(u',', u'_') + u".wav"_s;
        if (c.loop) {
            QTimer::singleShot(0, commands.get(), [this] {
                commands->loopWindow()->countEdit()->setText(u"2"_s);
                commands->loopWindow()->okButton()->click();
            });
            commands->exportLoop(ExportFormat::Wav);
        } else {
            commands->exportWholeFile(ExportFormat::Wav);
        }
        const auto result = waitForJob();
        ASSERT_TRUE(result) << c.what;
        // Stops the test here, since the length of a file from a failed job would mean nothing.
        ASSERT_EQ(result->status, ExportJob::Status::Done) << c.what << ": " << result->message.toStdString();
        EXPECT_EQ(decodeFile(chosenPath.toStdString()).frames(), c.frames) << c.what;
    }
}
