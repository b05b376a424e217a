// The main window's own costs: the refresh tick while a file plays (without the
// waveform's redraw, which has its own benchmark), the time to the first paint,
// and the share of a core the level display adds to the whole window playing.
#include "app/MainWindow.h"
#include "audio/Player.h"
#include "audio/engine/PcmFileWriter.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "CpuShare.h"
#include "MusicLike.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

QString fixtureFile()
{
    const QString folder = qEnvironmentVariable("LOOPDECK_FIXTURES");
    return folder + u"/pcm16_44k_stereo.wav"_s;
}

CommandLine silentWith(const QString &file)
{
    CommandLine cl;
    cl.nullAudio = true;
    cl.target = file;
    return cl;
}

// 30 seconds of music-like sound as a WAV file in dir; empty if it cannot be written.
QString writeMusic(const QTemporaryDir &dir)
{
    const QString file = dir.filePath(u"music.wav"_s);
    constexpr int kRate = 44100;
    const std::vector<std::int16_t> music = bench::musicLikeStereo(kRate, 30);
    const bool written = audio::writeWavFile(file.toStdString(), audio::ChannelInfo{kRate, 2}, music.data(),
                                             std::int64_t(music.size() / 2));
    return written ? file : QString();
}

void BM_RefreshTickWhilePlaying(benchmark::State &state)
{
    QTemporaryDir dir;
    MainWindow window(DataFolder(dir.filePath(u"d"_s)), silentWith(fixtureFile()));
    window.show();
    QTest::qWait(300); // opened, scanned and playing
    if (!window.player()->isPlaying()) {
        state.SkipWithError("no file playing: set LOOPDECK_FIXTURES");
        return;
    }
    for (auto _ : state)
        window.refreshTick();
}
BENCHMARK(BM_RefreshTickWhilePlaying)->Unit(benchmark::kMicrosecond);

// Filters paint events of the window's widgets to see when the first one came.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted)
            painted = true;
        return false;
    }
    bool painted = false;
};

void BM_FirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        FirstPaint probe;
        QElapsedTimer clock;
        clock.start();
        MainWindow window(DataFolder(dir.filePath(u"d"_s)), silentWith({}));
        qApp->installEventFilter(&probe);
        window.show();
        while (!probe.painted && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        qApp->removeEventFilter(&probe);
    }
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole window playing 30 seconds of music through the null output, looping:
// what the level display adds to playback. The CPU use swings from one run to
// the next by more than the display's share, so one window alternates 2-second
// spans with the display stood still (as during an export) and running, twenty of
// each, which goes first changing from pair to pair. The counters are medians:
// the UI thread's share of a core and the whole process's with the display still
// and running, and the difference within a pair. Run under X (xvfb-run with
// QT_QPA_PLATFORM=xcb) to include the round trips to the display server.
void BM_PlayingWindowCpuShare(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = writeMusic(dir);
    if (file.isEmpty()) {
        state.SkipWithError("cannot write the music file");
        return;
    }
    MainWindow window(DataFolder(dir.filePath(u"d"_s)), silentWith(file));
    window.show();
    window.player()->setLooping(true);
    bench::runEventLoopFor(1000); // opened, scanned and playing
    if (!window.player()->isPlaying()) {
        state.SkipWithError("the music does not play");
        return;
    }
    constexpr int kPairs = 20;
    std::vector<double> uiStill, uiRunning, uiAdded, processStill, processRunning, processAdded;
    for (auto _ : state) {
        double wall = 0;
        for (int i = 0; i < kPairs; ++i) {
            bench::CpuShare pair[2];
            for (const bool running : {i % 2 == 1, i % 2 == 0}) {
                window.outputDisplay()->setSuspended(!running);
                bench::runEventLoopFor(200); // the first frame's full repaint is not counted
                pair[running] = bench::measureEventLoop(2000);
                wall += pair[running].wallSeconds;
            }
            uiStill.push_back(pair[0].uiPercent);
            uiRunning.push_back(pair[1].uiPercent);
            uiAdded.push_back(pair[1].uiPercent - pair[0].uiPercent);
            processStill.push_back(pair[0].processPercent);
            processRunning.push_back(pair[1].processPercent);
            processAdded.push_back(pair[1].processPercent - pair[0].processPercent);
        }
        state.SetIterationTime(wall);
    }
    state.counters["ui_still"] = bench::median(uiStill);
    state.counters["ui_running"] = bench::median(uiRunning);
    state.counters["ui_added"] = bench::median(uiAdded);
    state.counters["process_still"] = bench::median(processStill);
    state.counters["process_running"] = bench::median(processRunning);
    state.counters["process_added"] = bench::median(processAdded);
    if (!window.player()->isPlaying())
        state.SkipWithError("the music stopped");
}
BENCHMARK(BM_PlayingWindowCpuShare)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// What the whole window costs while it waits: 0 with no file open, 1 with music
// paused, 2 stopped, 3 playing (for scale). Counters as above, over 5 seconds.
void BM_WaitingWindowCpuShare(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = writeMusic(dir);
    if (file.isEmpty()) {
        state.SkipWithError("cannot write the music file");
        return;
    }
    MainWindow window(DataFolder(dir.filePath(u"d"_s)), silentWith(state.range(0) == 0 ? QString() : file));
    window.show();
    bench::runEventLoopFor(1000); // opened, scanned and playing
    if (state.range(0) == 1)
        window.player()->pause();
    else if (state.range(0) == 2)
        window.player()->stop();
    bench::runEventLoopFor(500);
    for (auto _ : state) {
        const bench::CpuShare share = bench::measureEventLoop(5000);
        state.SetIterationTime(share.wallSeconds);
        state.counters["ui_cpu_percent"] = share.uiPercent;
        state.counters["process_cpu_percent"] = share.processPercent;
    }
}
BENCHMARK(BM_WaitingWindowCpuShare)->ArgName("state")->DenseRange(0, 3)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
