#include "app/MarkerFileCommands.h"

#include "audio/LoopControl.h"
#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "markers/MarkerDocument.h"
#include "markers/MarkerInterchange.h"
#include "session/PracticeFileOffer.h"
#include "session/Session.h"

#include "WaveTestSupport.h"
#include "WindowTestSupport.h"

#include "app/MainWindow.h"

#include <QAction>
#include <QMenu>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kSecond = 44100 * 4;

class MarkerFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Null;
        o.clock = audio::AudioEngine::Clock::Manual;
        auto engine = audio::AudioEngine::create(o);
        ASSERT_TRUE(engine);
        data = DataFolder(dir.filePath(u"data/"_s));
        ASSERT_TRUE(data.create());
        session = std::make_unique<Session>(std::move(engine), data);
        session->setAsker([this](const QString &question, Choices) {
            asked.append(question);
            return Answer::Yes;
        });
        session->markers().setNotifier([this](const QString &m) { told.append(m); });
        commands = std::make_unique<MarkerFileCommands>(*session, nullptr, [this](const QString &m) { told.append(m); });
        MarkerFileCommands::Dialogs dialogs;
        dialogs.importMode = [this] { return mode; };
        commands->setDialogs(dialogs);
        song = test::writeWav(dir.filePath(u"song.wav"_s), 44100, 2, 44100 * 6, [](std::int64_t f, int) {
            return std::int16_t(f % 1000);
        });
    }

    std::vector<std::int64_t> positions() const { return session->markers().markers().sortedMarkerPositions(); }

    QTemporaryDir dir;
    DataFolder data;
    std::unique_ptr<Session> session;
    std::unique_ptr<MarkerFileCommands> commands;
    QStringList asked, told;
    MarkerFileCommands::ImportMode mode = MarkerFileCommands::ImportMode::Replace;
    QString song;
};

} // namespace

// Each format written by the menu reads back as the same markers and names;
// an import over shown markers replaces or adds as chosen, or
// changes nothing when cancelled.
TEST_F(MarkerFilesTest, ExportAndImportRoundTripInEveryFormat)
{
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    MarkerDocument &doc = session->markers();
    doc.addMarker(kSecond, false, true);
    doc.addMarker(3 * kSecond, false, true);
    ASSERT_TRUE(doc.renameMarker(0, u"Verse \u00e9"_s));

    for (const char *name : {"m.cue", "m.txt", "m.json"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(commands->exportTo(path));
        mode = MarkerFileCommands::ImportMode::Replace;
        ASSERT_TRUE(commands->importFrom({path}));
        EXPECT_EQ(positions(), (std::vector<std::int64_t>{kSecond, 3 * kSecond}));
        EXPECT_EQ(doc.markers().at(doc.markers().indexAt(kSecond)).markerName, u"Verse \u00e9"_s);
        EXPECT_TRUE(doc.hasUnsavedChanges());
    }

    // Add keeps the shown markers; Cancel changes nothing.
    const QString one = dir.filePath(u"one.txt"_s);
    QFile f(one);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("2.000000\t2.000000\tChorus\n");
    f.close();
    mode = MarkerFileCommands::ImportMode::Cancel;
    EXPECT_FALSE(commands->importFrom({one}));
    EXPECT_EQ(positions().size(), 2u);
    mode = MarkerFileCommands::ImportMode::Add;
    ASSERT_TRUE(commands->importFrom({one}));
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{kSecond, 2 * kSecond, 3 * kSecond}));
    EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();
}

// A file that cannot be read is refused with its line, and nothing of the
// others is taken; a write that fails is told with the file and the reason.
TEST_F(MarkerFilesTest, FailuresAreToldAndChangeNothing)
{
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    session->markers().addMarker(kSecond, false, true);
    const QString good = dir.filePath(u"good.txt"_s), bad = dir.filePath(u"bad.cue"_s);
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("2.000000\t2.000000\tChorus\n");
    g.close();
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("FILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:xx:00\n");
    b.close();
    EXPECT_FALSE(commands->importFrom({good, bad}));
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{kSecond}));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(u"bad.cue:3"_s)) << told[0].toStdString();

    told.clear();
    const QString nowhere = song + u"/m.cue"_s; // a file where a folder would be
    EXPECT_FALSE(commands->exportTo(nowhere));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(u"The markers could not be saved.\r\nFile: "_s)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(u"m.cue"_s));
}

// The practice file saved beside the audio is offered when the file opens
// without a store of its own, and not once it has one.
TEST_F(MarkerFilesTest, PracticeFileBesideTheAudioIsOfferedAtOpen)
{
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    session->markers().addMarker(2 * kSecond, false, true);
    ASSERT_TRUE(commands->savePracticeFile());
    const QString practice = PracticeFileOffer::pathBeside(song);
    EXPECT_EQ(practice, dir.filePath(u"song.loopdeck.json"_s));
    ASSERT_TRUE(QFile::exists(practice));
    session->markers().importMarkers({}, true); // nothing shown, and nothing to save
    session->markers().commitMarkerSnapshot();

    asked.clear();
    session->setAsker([this](const QString &question, Choices) {
        asked.append(question);
        return question.startsWith(u"Markers have not been saved"_s) ? Answer::No : Answer::Yes;
    });
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    EXPECT_EQ(asked.value(asked.size() - 1), PracticeFileOffer::question(u"song.loopdeck.json"_s));
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{2 * kSecond}));
    EXPECT_TRUE(session->markers().hasUnsavedChanges());

    ASSERT_TRUE(session->markers().storeMarkers(session->asker()));
    asked.clear();
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    EXPECT_TRUE(asked.isEmpty()) << "the file's own store comes first";
}

// The window's File menu carries the three commands.
TEST(MarkerFilesWindow, FileMenuHasTheMarkerFileCommands)
{
    QTemporaryDir dir;
    const auto window = openQuietWindow(dir.filePath(u"data"_s), false);
    ASSERT_TRUE(window && window->markerFiles());
    const QList<QAction *> items = window->fileMenu()->actions();
    for (QAction *a : std::initializer_list<QAction *>{window->markerFiles()->exportAction(), window->markerFiles()->importAction(),
                       window->markerFiles()->practiceAction()})
        EXPECT_TRUE(items.contains(a)) << a->text().toStdString();
    EXPECT_TRUE(closeWindow(*window));
}
