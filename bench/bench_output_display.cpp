// The level meters and the spectrum / oscilloscope area: one tick (read the
// output monitor, transform, draw into the off-screen bitmap, copy what changed
// to the screen's) in each mode, one frame through Qt's repaint, and the share
// of a core the whole display adds to a file playing in real time through the
// null output.
#include "audio/OutputDisplay.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/MemoryStream.h"
#include "audio/engine/TempoStream.h"
#include "audio/widgets/OutputDisplayPainter.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "CpuShare.h"
#include "MusicLike.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace loopdeck;
using namespace loopdeck::audio;

namespace {

constexpr int kRate = 44100;

// Two seconds of music-like sound.
std::unique_ptr<MemoryStream> music()
{
    ChannelInfo info;
    info.rate = kRate;
    info.channels = 2;
    return std::make_unique<MemoryStream>(info, bench::musicLikeStereo(kRate, 2));
}

void loopOverTheEnd(TempoStream &stream)
{
    stream.setSync(SyncType::End, 0, [](SyncHandle, TempoStream &s, void *) { s.setPosition(0); }, nullptr, false);
}

// The music playing in a loop through an engine whose output the bench pulls
// itself, a block of 512 frames at a time, so the output monitor holds what
// was just "heard".
struct ManualPlayback
{
    ManualPlayback()
    {
        AudioEngine::Options o;
        o.output = AudioEngine::Output::Null;
        o.clock = AudioEngine::Clock::Manual;
        engine = AudioEngine::create(o);
        stream = std::make_unique<TempoStream>(music(), engine.get());
        loopOverTheEnd(*stream);
        stream->play(false);
    }

    void pull(int blocks)
    {
        float buffer[512 * 2];
        for (int i = 0; i < blocks; ++i) {
            engine->feedOnce();
            engine->pullOutput(buffer, 512);
        }
    }

    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<TempoStream> stream;
};

// Mode 0: spectrum, 1: oscilloscope. The stream plays through a manual engine
// whose output was pulled well ahead, so the monitor is full.
void BM_Tick(benchmark::State &state)
{
    ManualPlayback playback;
    playback.pull(100);
    OutputDisplay display([&] { return playback.stream.get(); }, OutputDisplay::Drive::Manual);
    if (state.range(0) == 1)
        display.toggleMode();
    OutputDisplayPainter painter(OutputDisplay::kWidth, OutputDisplay::kHeight);
    QImage screen(300, 60, QImage::Format_RGB32); // the window's backing store
    for (auto _ : state) {
        // A tick's worth of new output, as in playback (not timed).
        state.PauseTiming();
        playback.pull(3);
        state.ResumeTiming();
        display.tick();
        const QRect changed = display.mode() == OutputDisplay::Mode::Spectrum ? painter.drawSpectrum(display.bars())
                                                                              : painter.drawScope(display.trace());
        QPainter p(&screen);
        p.drawImage(changed.topLeft() + QPoint(4, 4), painter.frame(), changed);
    }
    if (!display.isShown())
        state.SkipWithError("the stream does not play");
}
BENCHMARK(BM_Tick)->ArgName("scope")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One frame as the widget puts it on screen: the tick, the drawing, and Qt's
// repaint of the changed part (the update request, the paint into the window's
// backing store, the flush), spectrum mode, on the offscreen platform.
void BM_FrameOnScreen(benchmark::State &state)
{
    ManualPlayback playback;
    OutputDisplaySection section([&] { return playback.stream.get(); }, OutputDisplay::Drive::Manual);
    section.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        playback.pull(3);
        state.ResumeTiming();
        section.display().tick();
        QCoreApplication::processEvents();
    }
    if (!section.display().isShown())
        state.SkipWithError("the stream does not play");
}
BENCHMARK(BM_FrameOnScreen)->Unit(benchmark::kMicrosecond);

// Three seconds of real-time playback through the null output: 0 without the
// display, 1 with the display section alone on screen (its own 35 ms timer, and
// a repaint of its own for every frame, as with no window beating: the playing
// window's figure is bench_window's), 2 with the timer, the reading and the drawing
// into the bitmap but no widget, 3 with only a 35 ms timer that does nothing (the
// wake-ups alone, the floor under runs 1 and 2). The counters: the share of a core
// the UI thread used, and the whole process's; the difference from run 0 is what
// the display adds.
void BM_PlaybackCpuShare(benchmark::State &state)
{
    for (auto _ : state) {
        AudioEngine::Options o;
        o.output = AudioEngine::Output::Null;
        auto engine = AudioEngine::create(o);
        TempoStream stream(music(), engine.get());
        loopOverTheEnd(stream);
        std::unique_ptr<OutputDisplaySection> section;
        std::unique_ptr<OutputDisplay> display;
        OutputDisplayPainter painter(OutputDisplay::kWidth, OutputDisplay::kHeight);
        if (state.range(0) == 1) {
            section = std::make_unique<OutputDisplaySection>([&] { return &stream; });
            section->show();
        }
        QTimer bare;
        if (state.range(0) == 3) {
            bare.setInterval(OutputDisplay::kTickMs);
            bare.setTimerType(Qt::PreciseTimer);
            QObject::connect(&bare, &QTimer::timeout, [] {});
            bare.start();
        } else if (state.range(0) == 2) {
            display = std::make_unique<OutputDisplay>([&] { return &stream; });
            QObject::connect(display.get(), &OutputDisplay::frameReady, [&] { painter.drawSpectrum(display->bars()); });
        }
        stream.play(false);
        bench::runEventLoopFor(300);

        const bench::CpuShare share = bench::measureEventLoop(3000);
        state.SetIterationTime(share.wallSeconds);
        state.counters["ui_cpu_percent"] = share.uiPercent;
        state.counters["process_cpu_percent"] = share.processPercent;
        if ((section && !section->display().isShown()) || (display && !display->isShown()))
            state.SkipWithError("the display did not show the stream playing");
    }
}
BENCHMARK(BM_PlaybackCpuShare)->ArgName("display")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(1)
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
