// The main window's own costs: the refresh tick while a file plays (without the
// waveform's redraw, which has its own benchmark) and the time to the first paint.
#include "app/MainWindow.h"
#include "audio/Player.h"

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
