#include "PaintCounter.h"
#include "WaveTestSupport.h"

#include "audio/OpenPipeline.h"
#include "audio/Player.h"
#include "audio/engine/SourceFactory.h"
#include "waveform/WaveformScan.h"
#include "waveform/widgets/OverviewStrip.h"
#include "waveform/widgets/TitleBar.h"
#include "waveform/widgets/WaveformController.h"
#include "waveform/widgets/WaveformPanel.h"
#include "waveform/widgets/WaveformView.h"

#include <QAction>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

using namespace loopdeck;
using namespace loopdeck::test;
using namespace Qt::StringLiterals;

namespace {

std::int16_t loudLeft(std::int64_t f, int c) { return std::int16_t(c == 0 ? 20000 + f % 100 : 300); }
std::int16_t quiet(std::int64_t f, int) { return std::int16_t(f % 50); }

class WaveformControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Null;
        o.clock = audio::AudioEngine::Clock::Manual;
        engine = audio::AudioEngine::create(o);
        player = std::make_unique<Player>(engine.get());
        panel = std::make_unique<WaveformPanel>(new TitleBar, new WaveformView);
        panel->resize(1074, 214);
        panel->show();
        scan = std::make_unique<WaveformScan>(DataFolder(dir.path() + u"/data/"_s));
        controller = std::make_unique<WaveformController>(player.get(), scan.get(), panel.get());
        scan->setStreamFactory([this](const QString &path) -> std::unique_ptr<audio::DecodeStream> {
            ++opens;
            if (path == gatedPath)
                gate.acquire(); // held until the test lets this scan go on
            return audio::openDecodeStream(QFile::encodeName(path).toStdString());
        });
        setHooks(true);
        fileA = writeWav(dir.filePath(u"a.wav"_s), 44100, 2, 44100 * 50, loudLeft);
        fileB = writeWav(dir.filePath(u"b.wav"_s), 44100, 2, 44100 * 4, quiet);
    }

    void TearDown() override
    {
        gate.release(10);
        controller.reset();
        scan.reset();
    }

    void setHooks(bool cancelOnOpen)
    {
        opener = std::make_unique<OpenPipeline>(*player);
        if (cancelOnOpen)
            opener->addBeforeStep([this](const OpenRequest &) { scan->cancel(); });
        opener->addInstalledStep([this](const OpenRequest &) { controller->resetView(); });
        opener->addAfterStep([this](const OpenRequest &) {
            scan->start({player->currentFile(), player->streamLength(), player->frameCount(), player->channelInfo()});
        });
        QObject::connect(controller.get(), &WaveformController::reopenRequested, opener.get(),
                         [this](const QString &path) { opener->open(path, false); });
    }

    bool openAndWait(const QString &path)
    {
        QSignalSpy ready(controller.get(), &WaveformController::peaksReady);
        opener->open(path, false);
        return ready.wait(20000);
    }

    QTemporaryDir dir;
    std::unique_ptr<audio::AudioEngine> engine;
    std::unique_ptr<Player> player;
    std::unique_ptr<OpenPipeline> opener;
    std::unique_ptr<WaveformPanel> panel;
    std::unique_ptr<WaveformScan> scan;
    std::unique_ptr<WaveformController> controller;
    std::atomic<int> opens{0};
    QString gatedPath;
    QSemaphore gate;
    QString fileA, fileB;
};

} // namespace

TEST_F(WaveformControllerTest, ScanWritesTheCacheAndTheNextOpenDecodesNothing)
{
    ASSERT_TRUE(openAndWait(fileA));
    EXPECT_EQ(opens.load(), 1);
    ASSERT_TRUE(controller->model().hasPeaks());
    const auto peaks = controller->model().peaks()->readAll();
    EXPECT_EQ(peaks.left.front(), 20087); // max of frames 0 … 87
    EXPECT_EQ(peaks.right.front(), 300);
    EXPECT_TRUE(QFile::exists(scan->cachePath()));
    EXPECT_FALSE(controller->waveBuilding());

    ASSERT_TRUE(openAndWait(fileA));
    EXPECT_EQ(opens.load(), 1); // the cache answered; no decoder was even opened
    EXPECT_EQ(controller->model().peaks()->readAll().left, peaks.left);
    EXPECT_TRUE(controller->model().isWholeFile());

    // F5: the record goes and the file is scanned again.
    QSignalSpy ready(controller.get(), &WaveformController::peaksReady);
    controller->rebuildWaveform();
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_EQ(opens.load(), 2);
    EXPECT_TRUE(QFile::exists(scan->cachePath()));
}

TEST_F(WaveformControllerTest, CorruptCacheIsRebuilt)
{
    ASSERT_TRUE(openAndWait(fileB));
    const QString cache = scan->cachePath();
    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(64, '\x7f'));
    f.close();
    ASSERT_TRUE(openAndWait(fileB));
    EXPECT_EQ(opens.load(), 2);
    EXPECT_TRUE(controller->model().hasPeaks());
}

// The first file's scanner is held inside its decoder open while the second file
// opens, scans and is shown; then it is let go. Whether it was cancelled or not,
// its late result must change nothing and write no cache record.
TEST_F(WaveformControllerTest, ScannerOfAFileNoLongerOpenPublishesNothing)
{
    for (const bool cancelOnOpen : {true, false}) {
        SCOPED_TRACE(cancelOnOpen ? "cancelled" : "not cancelled");
        setHooks(cancelOnOpen);
        QDir(dir.path() + u"/data/cache"_s).removeRecursively();
        gatedPath = fileA;
        opener->open(fileA, false);
        const QString cacheA = scan->cachePath();
        ASSERT_TRUE(controller->waveBuilding() || scan->liveScanners() == 1);

        ASSERT_TRUE(openAndWait(fileB));
        const auto peaksB = controller->model().peaks();
        ASSERT_TRUE(peaksB);

        gate.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scan->liveScanners() == 0; }, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(controller->model().peaks(), peaksB);
        EXPECT_FALSE(QFile::exists(cacheA));
        EXPECT_TRUE(QFile::exists(scan->cachePath()));
        gatedPath.clear();
    }
}

TEST_F(WaveformControllerTest, ZoomTextOverviewToggleAndEscape)
{
    ASSERT_TRUE(openAndWait(fileA));
    EXPECT_FALSE(controller->overviewVisible());
    controller->toggleOverview();
    EXPECT_TRUE(controller->overviewVisible());
    EXPECT_EQ(controller->zoomLabel(), u"zoom: showing all"_s);

    struct Row { std::int64_t frames; const char16_t *text; };
    const Row rows[] = {
        {551250, u"zoom: 12.500 sec"},
        {45 * 44100, u"zoom: 45.000 sec"},
        {44100, u"zoom: 1.000 sec"},
    };
    for (const Row &r : rows) {
        controller->setWindow(1000, 1000 + r.frames);
        EXPECT_EQ(controller->zoomLabel(), QString::fromUtf16(r.text));
    }
    // Hiding the strip shows the whole file; showing it again restores the window.
    controller->setWindow(44100, 44100 * 3);
    controller->toggleOverview();
    EXPECT_TRUE(controller->model().isWholeFile());
    controller->toggleOverview();
    EXPECT_EQ(controller->model().viewStart(), 44100);
    EXPECT_EQ(controller->model().viewEnd(), 44100 * 3);
    controller->zoomOutFull();
    EXPECT_TRUE(controller->model().isWholeFile());

    // The simple waveform, its menu item following the command (the keys are
    // the window's: KeyCommandsTest).
    EXPECT_FALSE(controller->renderer().simple());
    controller->setSimpleWaveform(!controller->renderer().simple());
    EXPECT_TRUE(controller->renderer().simple());
    const auto actions = controller->actions();
    const auto simple = std::find(actions.begin(), actions.end(), controller->simpleAction());
    ASSERT_NE(simple, actions.end());
    EXPECT_TRUE((*simple)->isChecked());
    (*simple)->trigger();
    EXPECT_FALSE(controller->renderer().simple());
}

// While nothing plays a refresh that changes nothing repaints nothing; a change
// (a new file, the loop moved) is repainted at the next refresh.
TEST_F(WaveformControllerTest, StillFramesAreNotRepaintedWhileNothingPlays)
{
    ASSERT_TRUE(openAndWait(fileA));
    PaintCounter viewPaints, overviewPaints;
    panel->view()->installEventFilter(&viewPaints);
    panel->overview()->installEventFilter(&overviewPaints);
    // The repaints the event loop makes: of the main view and of the overview.
    auto paints = [&] {
        viewPaints.count = overviewPaints.count = 0;
        QCoreApplication::processEvents();
        return std::pair(viewPaints.count, overviewPaints.count);
    };
    controller->toggleOverview();
    ASSERT_TRUE(panel->overview()->isVisible());
    ASSERT_FALSE(player->isPlaying());

    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(1, 1));
    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(0, 0));

    // The same file again clears the picture at once; the first refresh after
    // it paints the file, though it looks as the frame before the clearing.
    ASSERT_TRUE(openAndWait(fileA));
    paints();
    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(1, 1));

    player->setLoopStart(4 * 44100 * 10);
    player->setLoopEnd(4 * 44100 * 20);
    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(1, 1)) << "the loop moved";
    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(0, 0));

    player->play();
    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(1, 1)) << "playing: every frame";
    controller->composeFrame();
    EXPECT_EQ(paints(), std::pair(1, 1));
}
