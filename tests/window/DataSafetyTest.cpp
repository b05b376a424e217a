// The user's files through the window: failed writes are told and lose nothing,
// a second window on the same data folder leaves the shared files alone, and the
// settings reach the disk soon after a change.
#include "audio/widgets/EffectsPanel.h"
#include "audio/widgets/EffectsSection.h"
#include "app/MainWindow.h"
#include "app/TerminationSignals.h"
#include "app/Settings.h"
#include "audio/EffectsControl.h"
#include "audio/Player.h"
#include "common/AtomicFile.h"
#include "common/AutoSaver.h"
#include "markers/MarkerDocument.h"
#include "markers/MarkerStore.h"
#include "presets/widgets/PresetPanel.h"
#include "presets/PresetStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "WindowTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Every atomic write fails with `error` while this lives.
struct FailingWrites
{
    // The hook returns an errno value for the write step and 0, meaning no fault, for the other
    // steps. It is global and the destructor clears it rather than restoring an earlier one, so
    // two of these must not overlap. The tests put it in a block of its own to limit which writes
    // fail.
    explicit FailingWrites(int error)
    {
        testhooks::setFileFaultHook(
            [error](testhooks::FileStep step, const QString &) { return step == testhooks::FileStep::Write ? error : 0; });
    }
    ~FailingWrites() { testhooks::setFileFaultHook({}); }
};

// A window whose notices are recorded in `told`.
std::unique_ptr<MainWindow> openTellingWindow(const QString &data, QStringList &told)
{
    // The notifier is set before the window is shown, so that messages from the start-up reach the
    // list too. The window keeps a reference to told, so the caller's list has to outlive the
    // window.
    auto window = openQuietWindow(data, false);
    window->setNotifier([&told](const QString &message) { told.append(message); });
    window->show();
    return window;
}

// Reads the name from the file through a store of its own, so the result is what is on the disk
// and not what a window holds in memory.
QString presetName(const QString &presetsPath, int record)
{
    PresetStore store;
    store.createPresetTable(presetsPath, false);
    return store.name(record);
}

} // namespace

// Answers Yes to saving while writes fail, then closes again once they work. The first close must
// be refused with the markers kept; the second must write them.
TEST(DataSafety, UnsavedMarkersOnAFullDiskKeepTheWindowOpenAndSayWhy)
{
    QTemporaryDir dir;
    QStringList told;
    auto window = openTellingWindow(dir.filePath(u"data"_s), told);
    window->setMarkerAsker([](const QString &, Choices) { return Answer::Yes; });
    window->session()->open(writeSilentWav(dir.filePath(u"take.wav"_s), 3.0), false);
    // Positions are bytes: 44100 frames of 4 bytes make one second, 176400.
    window->markers()->addMarker(44100 * 4, true, true);
    {
        const FailingWrites full(ENOSPC);
        EXPECT_FALSE(closeWindow(*window)) << "Yes with a failing save: the question comes back at the next close";
    }
    // One message, naming both the marker file and the system's reason, so that the user knows
    // what was not written and why.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(window->markers()->store().pathFor(window->player()->currentFile(),
                                                                     window->player()->streamLength())));
    EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told[0].toStdString();
    EXPECT_EQ(window->markers()->markers().count(), 1);
    EXPECT_TRUE(window->markers()->hasUnsavedChanges());

    // The fault ended with the block above, so the same Yes now saves and the window may close.
    EXPECT_TRUE(closeWindow(*window));
    EXPECT_TRUE(QFileInfo::exists(window->markers()->store().pathFor(window->player()->currentFile(),
                                                                      window->player()->streamLength())));
}

// Opening a file rewrites the recent files list, which makes it a handy background write. Two
// failures in a row give one message, a success arms the message again, and the next failure gives
// the second.
TEST(DataSafety, BackgroundWritesThatFailAreToldOnceUntilOneSucceeds)
{
    QTemporaryDir dir;
    QStringList told;
    auto window = openTellingWindow(dir.filePath(u"data"_s), told);
    const QString song = writeSilentWav(dir.filePath(u"song.wav"_s), 1.0);
    {
        // Both opens fail to write the list; the second failure must stay silent.
        const FailingWrites full(ENOSPC);
        window->session()->open(song, false);
        window->session()->open(song, false);
    }
    ASSERT_EQ(told.size(), 1) << "the recent files list could not be written, said once";
    EXPECT_TRUE(told[0].contains(window->dataFolder().filePath(u"recentfiles.txt"_s)));
    EXPECT_EQ(window->recentLists().files(), QStringList{song}) << "the list stays in memory";

    window->session()->open(song, false); // written now
    {
        const FailingWrites full(ENOSPC);
        window->session()->open(song, false);
    }
    EXPECT_EQ(told.size(), 2) << "a new failure after a success is told again";
    EXPECT_TRUE(closeWindow(*window));
}

// A crash between creating the lock file and filling it leaves an empty one;
// that must not keep every later window from saving.
TEST(DataSafety, ALockFileLeftByACrashDoesNotMakeTheFolderReadOnly)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data/"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    // Two kinds of leftover: an empty file, and one whose content names no process. The window is
    // closed at the end of each pass, so that the next pass plants its file in a folder nobody
    // holds.
    for (const QByteArray &left : {QByteArray(), QByteArray("\x01\x02 not a process")}) {
        QFile lock(data + u"loopdeck.lock"_s);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(left);
        lock.close();
        QStringList told;
        auto window = openTellingWindow(data, told);
        // Notices from the start-up are delivered by the event loop. Without this the list would
        // be empty whatever happened.
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->sharedFilesReadOnly());
        EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
        EXPECT_TRUE(closeWindow(*window));
    }
}

// The lock fails here for a reason other than a second window, and the message has to tell the two
// apart.
TEST(DataSafety, ALockThatCannotBeTakenIsToldWithItsRealReason)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data/"_s);
    ASSERT_TRUE(QDir().mkpath(data + u"loopdeck.lock"_s)); // a folder where the file belongs
    QStringList told;
    auto window = openTellingWindow(data, told);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->sharedFilesReadOnly());
    ASSERT_EQ(told.size(), 1);
    // Blaming another window would send the user looking for one that does not exist.
    EXPECT_FALSE(told[0].contains(u"Another Loopdeck"_s)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(data + u"loopdeck.lock"_s)) << told[0].toStdString();
    // Opening a folder for writing fails with EISDIR, so the system's text for that error must
    // appear.
    EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(EISDIR)))) << told[0].toStdString();
    EXPECT_TRUE(closeWindow(*window));
}

// Two windows share one data folder. The first holds the lock; the second must turn read-only, say
// so once, refuse its own preset save and write no shared file, not even when it closes.
TEST(DataSafety, ASecondWindowOnTheSameFolderLeavesTheSharedFilesAlone)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    QStringList firstTold;
    auto first = openTellingWindow(data, firstTold);
    EXPECT_FALSE(first->sharedFilesReadOnly());
    // The first window's own timed saves would write settings.dat whenever the
    // test runs longer than two of their intervals (a loaded machine); only what
    // the second window writes is checked here.
    first->autoSaver()->stop();

    QStringList told;
    auto second = openTellingWindow(data, told);
    EXPECT_TRUE(second->sharedFilesReadOnly());
    QCoreApplication::processEvents(); // what came up before the show is told right after it
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(u"Another Loopdeck"_s)) << told[0].toStdString();

    first->effects()->savePreset(5, u"Mine"_s);
    const QString presets = first->dataFolder().filePath(u"presets.dat"_s);
    // Shows that the first window's save reached the disk, so the checks after the second window's
    // attempts compare against a known file.
    ASSERT_EQ(presetName(presets, 5), u"Mine"_s);

    // The second window's own preset save is refused, and its close writes nothing shared.
    second->effects()->savePreset(6, u"Theirs"_s);
    // The first message was about the lock; this one is the refused save.
    EXPECT_EQ(told.size(), 2);
    // The slot stays blank, so the panel does not show a preset that was never stored.
    EXPECT_EQ(second->effects()->panel()->presets()->slot(6)->text(), QString());
    // A changed sound followed by two checks is what makes a window with the lock write its
    // settings. Here it must write nothing.
    second->effects()->effects().setPregain(77);
    second->autoSaver()->check();
    second->autoSaver()->check();
    EXPECT_TRUE(closeWindow(*second));
    // Destroyed before the files are examined, so that writes made while it is torn down would
    // show as well.
    second.reset();
    EXPECT_EQ(presetName(presets, 5), u"Mine"_s);
    EXPECT_EQ(presetName(presets, 6), QString());
    EXPECT_FALSE(QFileInfo::exists(first->dataFolder().filePath(u"settings.dat"_s)));
    EXPECT_TRUE(firstTold.isEmpty());
    EXPECT_TRUE(closeWindow(*first));
    // The first window's close does write the file, so its absence above came from the second
    // window holding back.
    EXPECT_TRUE(QFileInfo::exists(first->dataFolder().filePath(u"settings.dat"_s)));
}

// Changes the layout, the sound and the recent folders, calls the saver by hand instead of waiting
// for its timer, and reads the files back while the window is still open.
TEST(DataSafety, SettingsTheSoundAndTheRecentFoldersAreWrittenSoonAfterAChange)
{
    QTemporaryDir dir;
    auto window = openQuietWindow(dir.filePath(u"data"_s));
    const QString settingsPath = window->dataFolder().filePath(u"settings.dat"_s);
    window->setWaveformSectionHeight(300);
    window->effects()->effects().setPregain(55);
    const QString song = writeSilentWav(dir.filePath(u"song.wav"_s), 1.0);
    window->session()->open(song, false);

    AutoSaver *saver = window->autoSaver();
    ASSERT_NE(saver, nullptr);
    saver->check(); // the change is seen
    // One check is not enough: a value still changing, such as a dragged slider, would otherwise
    // be written at every step.
    EXPECT_FALSE(QFileInfo::exists(settingsPath));
    saver->check(); // and has settled: written, the window still open
    AppSettings read;
    ASSERT_TRUE(readSettings(settingsPath, read));
    EXPECT_EQ(read.waveformHeight, 300);
    // The current sound is kept in a record of the preset file, not in settings.dat, so it is read
    // through a second store.
    PresetStore store;
    store.createPresetTable(window->dataFolder().filePath(u"presets.dat"_s), false);
    ASSERT_TRUE(store.read(PresetStore::kCloseRecord));
    EXPECT_EQ(store.read(PresetStore::kCloseRecord)->pregain, 55);
    QFile folders(window->dataFolder().filePath(u"recentdirs.txt"_s));
    ASSERT_TRUE(folders.open(QIODevice::ReadOnly));
    // One folder per line, in UTF-8, with a trailing slash and a CR LF ending.
    EXPECT_EQ(folders.readAll(), (QFileInfo(song).absolutePath() + u"/\r\n"_s).toUtf8());
    EXPECT_TRUE(closeWindow(*window));
}

// Looks at two folders: one the window has to create itself, for the permissions, and one prepared
// with leftovers, for the cleaning at start.
TEST(DataSafety, TheDataFolderIsPrivateAndLeftoverTemporaryFilesGoAtStart)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    // One leftover in each place that is cleaned, the data folder, markers and cache, each with
    // its own form of temporary name.
    const QStringList leftovers = {data + u"/.settings.dat.tmp-Ab12Cd"_s, data + u"/markers/3338500795.Xy12Zw"_s,
                                   data + u"/cache/.77.tmp-000000"_s};
    for (const QString &p : leftovers) {
        // The folders do not exist yet, and opening a file in a missing folder would fail.
        ASSERT_TRUE(makePrivateFolder(QFileInfo(p).absolutePath()));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    const QString fresh = dir.filePath(u"fresh"_s);
    auto window = openQuietWindow(fresh, false);
    struct stat st{};
    for (const QString &folder : {fresh, fresh + u"/cache"_s, fresh + u"/markers"_s}) {
        // Only the permission bits are compared; st_mode also holds the file type. 0700 gives
        // access to the owner alone.
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    window.reset();

    window = openQuietWindow(data, false);
    for (const QString &p : leftovers)
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
}

// A logout or kill ends the player without a chance to ask about unsaved
// markers: they are kept beside their store, and the next open of the file
// offers them (Cancel keeps offering, Yes brings them back as unsaved).
TEST(DataSafety, UnsavedMarkersSurviveAnEndingSignalAndAreOfferedAtTheNextOpen)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data/"_s);
    const QString song = writeSilentWav(dir.filePath(u"take.wav"_s), 3.0);
    const std::int64_t second = 44100 * 4;
    {
        // The block destroys this window before the next one opens the same folder, as a real
        // restart would.
        auto window = openQuietWindow(data);
        // An ending session cannot wait for an answer, so any question here fails the test.
        window->setMarkerAsker([](const QString &question, Choices) {
            ADD_FAILURE() << "asked while ending: " << question.toStdString();
            return Answer::Cancel;
        });
        window->session()->open(song, false);
        window->markers()->addMarker(second, false, true);
        window->markers()->addMarker(2 * second, false, true);

        // Must be installed before the signal is raised: the default action of SIGTERM would end
        // the test program itself.
        TerminationSignals ending;
        ASSERT_TRUE(ending.isInstalled());
        QObject::connect(&ending, &TerminationSignals::received, window.get(), &MainWindow::endBySignal);
        ::raise(SIGTERM);
        // The signal is handled through the event loop, which this wait keeps running until
        // endBySignal has hidden the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
        EXPECT_TRUE(QFileInfo::exists(data + u"settings.dat"_s));
    }
    // The store's path depends on the file and its length in bytes, here three seconds or 529200.
    // It is worked out without a window, since the first one is gone.
    const QString store = MarkerStore(data + u"markers"_s).pathFor(song, 3 * second);
    ASSERT_TRUE(QFileInfo::exists(MarkerStore::recoveryPathOf(store)));
    EXPECT_FALSE(QFileInfo::exists(store)) << "only the user stores markers";

    QStringList asked;
    // Used up in order: Cancel for the first open, Yes for the second. After that the asker
    // answers No, which the closing question at the end needs.
    std::vector<Answer> answers = {Answer::Cancel, Answer::Yes};
    auto window = openQuietWindow(data, false); // no start-up open of the recent file
    window->setMarkerAsker([&](const QString &question, Choices) {
        asked.append(question);
        const Answer a = answers.empty() ? Answer::No : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    });
    window->session()->open(song, false);
    EXPECT_TRUE(window->markers()->markers().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(MarkerStore::recoveryPathOf(store))) << "Cancel keeps it for later";
    // Opening the same file again repeats the offer, because Cancel left the recovery file in
    // place.
    window->session()->open(song, false);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].contains(u"not saved when Loopdeck was ended"_s)) << asked[1].toStdString();
    EXPECT_EQ(window->markers()->markers().count(), 2);
    EXPECT_TRUE(window->markers()->hasUnsavedChanges());
    // Once the markers are back in the window the recovery file goes, or the next open would offer
    // them again.
    EXPECT_FALSE(QFileInfo::exists(MarkerStore::recoveryPathOf(store)));
    EXPECT_TRUE(closeWindow(*window)); // answers No to saving
}

// A damaged settings file is kept as ".bad" and told; the defaults apply and the
// next save writes a good file beside the kept one.
TEST(DataSafety, DamagedSettingsAreKeptAsideAndTold)
{
    // An empty file and one with unreadable content must be treated alike. Each pass has a folder
    // of its own, so a ".bad" file from the first cannot satisfy the second.
    for (const QByteArray &damaged : {QByteArray(), QByteArray("\xd9\xd9\xf7 not a table at all")}) {
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        ASSERT_TRUE(QDir().mkpath(data));
        QFile file(data + u"settings.dat"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();

        QStringList told;
        auto window = openTellingWindow(data, told);
        QCoreApplication::processEvents();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(data + u"settings.dat.bad"_s)) << told[0].toStdString();
        QFile kept(data + u"settings.dat.bad"_s);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The kept file has to match byte for byte, as it is all that remains of the user's
        // settings.
        EXPECT_EQ(kept.readAll(), damaged);
        EXPECT_TRUE(closeWindow(*window));
        AppSettings read;
        // Closing wrote a new file under the usual name, and it can be read again.
        EXPECT_TRUE(readSettings(data + u"settings.dat"_s, read));
    }
}
