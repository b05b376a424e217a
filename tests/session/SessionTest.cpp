#include "session/Session.h"

#include "audio/EffectsControl.h"
#include "audio/Player.h"
#include "audio/TempoControl.h"
#include "audio/engine/AudioEngine.h"
#include "export/ExportSource.h"
#include "practice/PracticeRecorder.h"
#include "presets/PresetStore.h"
#include "export/TrainerRoutine.h"
#include "export/WavExportSink.h"
#include "markers/LoopOperations.h"
#include "markers/MarkerDocument.h"
#include "trainer/Trainer.h"
#include "audio/engine/SourceFactory.h"
#include "waveform/WaveformScan.h"

#include "WaveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kSecond = std::int64_t(kRate) * 4; // bytes of one second, 16-bit stereo

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the headless render path writes for these settings, as a WAV file.
QByteArray rendered(const QString &path, RenderJob::Settings settings, const EncodeSettings &encode)
{
    WavExportSink sink(QFile::encodeName(path).toStdString(), encode);
    const RenderJob::Result result = RenderJob(std::move(settings)).run(sink);
    EXPECT_EQ(result.status, RenderJob::Status::Done) << result.reason;
    return bytesOf(path);
}

class SessionTest : public testing::Test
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
        // A distinct level every second, so a render's content tells its range.
        song = test::writeWav(dir.filePath(u"song.wav"_s), kRate, 2, kRate * 6, [](std::int64_t frame, int channel) {
            return std::int16_t(1000 * (frame / kRate + 1) * (channel ? -1 : 1) + frame % 97);
        });
        other = test::writeWav(dir.filePath(u"other.wav"_s), kRate, 2, kRate * 2,
                               [](std::int64_t, int) { return std::int16_t(0); });
    }

    QTemporaryDir dir;
    DataFolder data;
    std::unique_ptr<Session> session;
    QStringList asked;
    QString song, other;
};

} // namespace

// A whole practice session with no window: open, markers, a loop, the speed,
// the trainer, the store written and read back, exports, and the close.
TEST_F(SessionTest, PracticeSessionWithoutWidgets)
{
    Player &player = session->player();
    MarkerDocument &markers = session->markers();

    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    ASSERT_NE(player.playStream(), nullptr);
    EXPECT_EQ(player.currentFile(), song);
    EXPECT_EQ(session->recent().files().value(0), song);
    EXPECT_TRUE(session->refreshing());
    EXPECT_EQ(player.loopStart(), 0);
    EXPECT_EQ(player.loopEnd(), 6 * kSecond - 1);

    // Markers at 1 s and 3 s; the region around 2 s becomes the loop.
    markers.addMarker(kSecond, false, true);
    markers.addMarker(3 * kSecond, false, true);
    LoopOperations loops(markers, [] { return std::int64_t(0); });
    loops.setLoopAtPosition(2 * kSecond);
    EXPECT_EQ(player.loopStart(), kSecond);
    EXPECT_EQ(player.loopEnd(), 3 * kSecond);
    EXPECT_TRUE(markers.hasUnsavedChanges());

    // 80 %; the stream plays it.
    session->tempo().chooseSpeed(-20);
    if (!session->tempo().speedProcessing())
        session->tempo().toggleSpeed();
    ASSERT_TRUE(session->tempo().speedProcessing());
    EXPECT_EQ(session->exportSource().speedRatio(), 0.8);

    // The loop twice at 80 %, exported: the same bytes as the render path's.
    const EncodeSettings wav;
    const ExportSource source = session->exportSource();
    const QString loopOut = dir.filePath(u"loop.wav"_s);
    ExportJob loopJob(exportRequest(source, ExportKind::Loop, loopOut, 2, std::nullopt, wav));
    ASSERT_EQ(loopJob.run().status, ExportJob::Status::Done);
    RenderJob::Settings plain;
    plain.sourcePath = QFile::encodeName(song).toStdString();
    plain.start = kSecond;
    plain.end = 3 * kSecond;
    plain.loops = 2;
    // The same settings as the player's controls give them (as a preset carries them).
    plain.preset = PresetStore::capture(session->effects(), session->tempo());
    const QByteArray loopBytes = bytesOf(loopOut);
    EXPECT_GT(loopBytes.size(), 2 * 2 * kSecond); // two 2 s passes, slowed down
    EXPECT_EQ(loopBytes, rendered(dir.filePath(u"loop-render.wav"_s), plain, wav));

    // The speed trainer on the loop: its whole routine exported is the render
    // path's routine.
    Trainer &trainer = session->trainer();
    trainer.setSection(Trainer::Section::Speed);
    trainer.pressSpeed();
    trainer.releaseSpeed(true);
    trainer.endPresses();
    const std::optional<RenderJob::TrainerPlan> plan = session->exportSource().trainer();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->start, 75);
    EXPECT_EQ(plan->end, 100);
    const auto passes = std::int64_t(routinePasses(*plan).size());
    const QString routineOut = dir.filePath(u"routine.wav"_s);
    ExportJob routineJob(exportRequest(session->exportSource(), ExportKind::Loop, routineOut, passes, plan, wav));
    ASSERT_EQ(routineJob.run().status, ExportJob::Status::Done);
    RenderJob::Settings trained = plain;
    trained.loops = passes;
    trained.trainer = *plan;
    trained.preset = PresetStore::capture(session->effects(), session->tempo());
    EXPECT_EQ(bytesOf(routineOut), rendered(dir.filePath(u"routine-render.wav"_s), trained, wav));

    // Stored, then read back when the file opens again.
    asked.clear();
    ASSERT_TRUE(markers.storeMarkers(session->asker()));
    EXPECT_EQ(asked.size(), 1) << "the overwrite question";
    EXPECT_FALSE(QDir(data.markersFolder()).entryList(QDir::Files).isEmpty()) << "written to disk";
    EXPECT_FALSE(markers.hasUnsavedChanges());
    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    EXPECT_TRUE(markers.markers().markers().empty());
    EXPECT_FALSE(trainer.speedOn()) << "an open puts the trainers off";
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    EXPECT_EQ(markers.markers().sortedMarkerPositions(), (std::vector<std::int64_t>{kSecond, 3 * kSecond}));
    EXPECT_EQ(player.loopStart(), kSecond);
    EXPECT_EQ(player.loopEnd(), 3 * kSecond);

    // Nothing unsaved: the close asks nothing.
    asked.clear();
    EXPECT_EQ(session->prepareClose(true), Session::CloseStep::Ready);
    EXPECT_TRUE(asked.isEmpty());
    session->shutDown();
    EXPECT_EQ(player.playStream(), nullptr);
    EXPECT_FALSE(session->refreshing());
}

// The loop passes heard are recorded for the loop's passage, known by its
// markers: a renamed marker keeps its history; the trainer can resume from
// the latest clean speed, one step lower.
TEST_F(SessionTest, PassesHeardAreRecordedPerPassageAndResumeFromTheBestCleanSpeed)
{
    Player &player = session->player();
    MarkerDocument &markers = session->markers();
    Trainer &trainer = session->trainer();
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    markers.addMarker(kSecond, false, true);
    markers.addMarker(3 * kSecond, false, true);
    ASSERT_TRUE(markers.renameMarker(0, u"Verse"_s));
    LoopOperations loops(markers, [] { return std::int64_t(0); });
    loops.setLoopAtPosition(2 * kSecond);
    ASSERT_EQ(player.loopStart(), kSecond);

    trainer.speedAdaptive = true;
    trainer.speedCleanPasses = 1;
    trainer.setSection(Trainer::Section::Speed);
    trainer.pressSpeed();
    trainer.releaseSpeed(true);
    trainer.endPresses();
    player.play();
    std::vector<float> out(2 * 1024);
    const auto playPasses = [&](int passes) {
        const int target = session->practice().history().sessions().empty()
                               ? passes
                               : session->practice().history().sessions().back().passes + passes;
        for (int guard = 0; guard < 20000; ++guard) {
            session->engine().feedOnce();
            session->engine().pullOutput(out.data(), 1024);
            session->recordPasses();
            const auto &sittings = session->practice().history().sessions();
            if (!sittings.empty() && sittings.back().passes >= target)
                return;
        }
        FAIL() << "the loop did not restart";
    };
    playPasses(2); // 75 %, 80 %
    trainer.markMissed();
    playPasses(1); // 85 %, missed: back to 80 %
    ASSERT_TRUE(markers.renameMarker(0, u"Verse one"_s));
    playPasses(1); // 80 %

    const PracticeSession sitting = session->practice().history().sessions().back();
    EXPECT_EQ(sitting.passage.fileName, u"song.wav"_s);
    EXPECT_EQ(sitting.passage.start, kSecond);
    EXPECT_EQ(sitting.passage.end, 3 * kSecond);
    EXPECT_EQ(sitting.passage.name, u"Verse one"_s) << "the renamed marker keeps its history";
    EXPECT_EQ(sitting.passes, 4);
    EXPECT_EQ(sitting.misses, 1);
    EXPECT_EQ(sitting.speeds, (std::map<int, int>{{75, 1}, {80, 2}, {85, 1}}));
    EXPECT_EQ(sitting.bestClean, 80);

    // Another file ends the sitting and writes it.
    ASSERT_TRUE(markers.storeMarkers(session->asker()));
    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    PracticeHistory onDisk;
    ASSERT_TRUE(onDisk.load(data.filePath(u"practice.txt"_s)));
    ASSERT_EQ(onDisk.sessions().size(), 1u);
    EXPECT_EQ(onDisk.sessions()[0], sitting);

    // Back on the loop, resuming begins one step (5 %) below 80 %.
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    ASSERT_EQ(player.loopStart(), kSecond) << "the stored loop";
    EXPECT_EQ(session->practice().lastCleanSpeed(session->currentPassage()), 80);
    trainer.setSpeedResumeOn(true);
    trainer.setSection(Trainer::Section::Speed);
    trainer.pressSpeed();
    trainer.releaseSpeed(true);
    EXPECT_EQ(trainer.speedCurrent() + 100, 75);
    trainer.speedStart = -40;
    trainer.pressSpeed();
    trainer.releaseSpeed(true);
    EXPECT_EQ(trainer.speedCurrent() + 100, 75);
}

// The markers' question decides an open and the close: Cancel keeps the open
// file and refuses the close; the outcome reaches the pipeline's listeners
// with the request's origin.
TEST_F(SessionTest, UnsavedMarkersCanKeepTheOpenFile)
{
    ASSERT_EQ(session->open(song, true), OpenResult::Opened);
    session->markers().addMarker(kSecond, false, true);
    session->setAsker([](const QString &, Choices) { return Answer::Cancel; });
    QSignalSpy finished(&session->opener(), &OpenPipeline::finished);
    EXPECT_EQ(session->open(other, true, OpenFrom::FileList), OpenResult::Cancelled);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<OpenRequest>().from, OpenFrom::FileList);
    EXPECT_EQ(finished.at(0).at(1).value<OpenResult>(), OpenResult::Cancelled);
    EXPECT_EQ(session->player().currentFile(), song);
    EXPECT_TRUE(session->player().isPlaying());
    EXPECT_EQ(session->prepareClose(true), Session::CloseStep::Refused);
    EXPECT_EQ(session->prepareClose(false), Session::CloseStep::Ready) << "a close that may not ask";
}

// The session scans what it opens: the scan starts with the open and its peaks
// arrive; opening another file while the first is still being read cancels
// that scan, which then publishes nothing and writes no cache record.
TEST_F(SessionTest, OpeningStartsTheScanAndTheNextOpenCancelsIt)
{
    WaveformScan &scan = session->scan();
    QSemaphore gate;
    QString gated;
    scan.setStreamFactory([&](const QString &path) -> std::unique_ptr<audio::DecodeStream> {
        if (path == gated)
            gate.acquire(); // held until the test lets this scan go on
        return audio::openDecodeStream(QFile::encodeName(path).toStdString());
    });
    QSignalSpy finished(&scan, &WaveformScan::finished);

    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    EXPECT_EQ(scan.liveScanners(), 1);
    ASSERT_TRUE(finished.wait(20000));
    auto peaks = finished.at(0).at(0).value<std::shared_ptr<const PeakStore>>();
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->size(), std::size_t(2 * kRate / 88)); // 2 s in blocks of 2 ms
    EXPECT_FALSE(finished.at(0).at(1).toBool()) << "decoded, not read from the cache";
    EXPECT_TRUE(QFile::exists(scan.cachePath()));

    finished.clear();
    gated = song;
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    const QString songCache = scan.cachePath();
    EXPECT_EQ(scan.liveScanners(), 1);
    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    ASSERT_TRUE(finished.wait(20000)) << "the second file's peaks arrive while the first is held";
    EXPECT_TRUE(finished.at(0).at(1).toBool()) << "the other file's record answers";
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.liveScanners() == 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1) << "the cancelled scan published nothing";
    EXPECT_FALSE(QFile::exists(songCache));

    // Closing stops the scan of the file still open.
    gated = song;
    finished.clear();
    ASSERT_EQ(session->open(song, false), OpenResult::Opened);
    session->shutDown();
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.liveScanners() == 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(QFile::exists(songCache));
}
