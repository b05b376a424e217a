// Waveform costs: the refresh tick's composeFrame on a 3-hour file (whole-file
// window and deepest zoom, device pixel ratio 1 and 2), a full renderWaveform, the
// buildView of a window change, the peak scan of a 60-minute mp3 (compare with
// ffmpeg through compare_scan.sh), and opening a file whose peak cache exists up
// to its complete picture.
//
// The mp3 is made once per run with the ffmpeg command-line tool; set
// LOOPDECK_BENCH_SCAN_FILE to use another file.

#include "audio/engine/DecodeStream.h"
#include "audio/engine/SourceFactory.h"
#include "waveform/PeakCache.h"
#include "waveform/ScanThread.h"
#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace loopdeck;

namespace {

constexpr int kW = 1030;
constexpr int kH = 200;
constexpr std::int64_t kThreeHourFrames = 44100LL * 3 * 3600;

std::shared_ptr<const PeakStore> threeHourPeaks()
{
    static const auto peaks = [] {
        auto p = std::make_shared<PeakArrays>();
        const std::size_t n = std::size_t(kThreeHourFrames / 88);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(0, 32767);
        p->left.resize(n);
        p->right.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            p->left[i] = std::int16_t(value(random));
            p->right[i] = std::int16_t(value(random));
        }
        return std::make_shared<const PeakStore>(std::move(*p));
    }();
    return peaks;
}

struct View
{
    WaveformViewModel model;
    WaveformRenderer renderer;

    View(qreal dpr, bool deepestZoom)
    {
        model.setFile(kThreeHourFrames, 2);
        renderer.setSize(kW, kH, dpr);
        model.setWidth(kW, renderer.renderColumns());
        model.setPeaks(threeHourPeaks());
        if (deepestZoom) {
            // The narrowest window the overview can select: three of its columns.
            const double fpp = double(kThreeHourFrames) / kW;
            model.setWindow(std::int64_t(kW / 2 * fpp), std::int64_t((kW / 2 + 3) * fpp));
        }
        model.buildView(false, nullptr);
    }

    WaveformRenderer::FrameInputs inputs() const
    {
        WaveformRenderer::FrameInputs in;
        in.streamLength = model.streamBytes();
        in.rate = 44100;
        in.channels = 2;
        in.playPosition = model.columnToByte(kW / 3);
        in.mouseX = kW / 2;
        in.loopStart = model.columnToByte(100);
        in.loopEnd = model.columnToByte(600);
        in.markerCount = 2;
        in.showZoomText = true;
        in.zoomText = QStringLiteral("zoom: 12.500 sec");
        return in;
    }
};

// Arguments: deepest zoom (0/1), device pixel ratio × 10.
void BM_ComposeFrame(benchmark::State &state)
{
    View v(state.range(1) / 10.0, state.range(0) != 0);
    const auto in = v.inputs();
    v.renderer.composeFrame(v.model, in); // the first tick renders
    for (auto _ : state) {
        v.renderer.composeFrame(v.model, in);
        benchmark::DoNotOptimize(v.renderer.waveBuffer().constBits());
    }
}
BENCHMARK(BM_ComposeFrame)->ArgsProduct({{0, 1}, {10, 20}})->Unit(benchmark::kMillisecond);

// 10 000 markers over the whole file. Arguments: markers changed on every tick
// (0/1: a tag being dragged), device pixel ratio × 10.
void BM_ComposeFrameMarkers(benchmark::State &state)
{
    View v(state.range(1) / 10.0, false);
    auto in = v.inputs();
    std::vector<MarkerRecord> markers(10000);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        markers[i].position = std::int64_t(i) * (in.streamLength / std::int64_t(markers.size()));
        markers[i].markerName = QString::number(i + 1);
        markers[i].selected = i % 3 == 0;
    }
    in.markers = &markers;
    in.markerCount = int(markers.size());
    const bool dragging = state.range(0) != 0;
    v.renderer.composeFrame(v.model, in);
    std::int64_t step = 0;
    for (auto _ : state) {
        if (dragging)
            markers.back().position = (++step % 2) * 4;
        v.renderer.composeFrame(v.model, in);
        benchmark::DoNotOptimize(v.renderer.waveBuffer().constBits());
    }
}
BENCHMARK(BM_ComposeFrameMarkers)->ArgsProduct({{0, 1}, {10, 20}})->Unit(benchmark::kMillisecond);

// The tick right after a window change: the waveform is rendered again.
void BM_ComposeFrameDirty(benchmark::State &state)
{
    View v(state.range(1) / 10.0, state.range(0) != 0);
    const auto in = v.inputs();
    for (auto _ : state) {
        v.model.setWaveDirty(true);
        v.renderer.composeFrame(v.model, in);
        benchmark::DoNotOptimize(v.renderer.waveBuffer().constBits());
    }
}
BENCHMARK(BM_ComposeFrameDirty)->ArgsProduct({{0, 1}, {10, 20}})->Unit(benchmark::kMillisecond);

void BM_RenderWaveform(benchmark::State &state)
{
    View v(state.range(0) / 10.0, false);
    QImage target = v.renderer.waveBuffer().copy();
    const WaveformRenderer::Source src{v.model.viewLeft().data(), v.model.viewRight().data(), v.model.viewLeft().size()};
    for (auto _ : state) {
        v.renderer.renderWaveform(target, src, v.model.ditherTable());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RenderWaveform)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// A window change on the 3-hour file: copy of the window's peaks and decimation.
void BM_BuildView(benchmark::State &state)
{
    View v(1.0, state.range(0) != 0);
    for (auto _ : state) {
        v.model.buildView(false, nullptr);
        benchmark::DoNotOptimize(v.model.viewLeft().data());
    }
}
BENCHMARK(BM_BuildView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A pink-noise mp3 of the given length, made once (or LOOPDECK_BENCH_SCAN_FILE for
// the 60-minute one).
std::string benchMp3(int minutes)
{
    if (const char *env = std::getenv("LOOPDECK_BENCH_SCAN_FILE"); env && minutes == 60)
        return env;
    const auto p = (std::filesystem::temp_directory_path()
                    / ("loopdeck_bench_" + std::to_string(minutes) + "min.mp3")).string();
    if (!std::filesystem::exists(p)) {
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'anoisesrc=d="
                                + std::to_string(minutes * 60) + ":c=pink:a=0.3' -ac 2 -ar 44100 -c:a libmp3lame "
                                "-b:a 128k '" + p + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "bench_waveform: ffmpeg could not make %s\n", p.c_str());
    }
    return p;
}

const std::string &scanFile()
{
    static const std::string path = benchMp3(60);
    return path;
}

ScanThread::Job scanJob(const QString &cachePath, const std::string &file = scanFile())
{
    auto probe = audio::openDecodeStream(file);
    ScanThread::Job job;
    job.fileName = QString::fromStdString(file);
    job.cachePath = cachePath;
    job.info = probe->info();
    job.streamLength = probe->length();
    job.frameCount = probe->length() / std::max(1, probe->info().bytesPerFrame());
    job.viewWidth = kW;
    job.openStream = [file] { return audio::openDecodeStream(file); };
    return job;
}

// The whole scan of the 60-minute mp3 on the scanner thread (no cache).
void BM_ScanMp3(benchmark::State &state)
{
    const ScanThread::Job job = scanJob(QStringLiteral("/nonexistent/cache/0"));
    if (job.streamLength <= 0) {
        state.SkipWithError("cannot open the scan file");
        return;
    }
    for (auto _ : state) {
        ScanThread t(job);
        t.start();
        t.wait();
        benchmark::DoNotOptimize(t.result().get());
        if (!t.result() || t.result()->empty())
            state.SkipWithError("the scan gave no peaks");
    }
    state.SetBytesProcessed(state.iterations() * job.streamLength);
}
BENCHMARK(BM_ScanMp3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Open with an existing cache record: the player's two decoder opens, the scanner's
// cache load, the overview and the main view, and the first composed frame.
// Argument: the file's length in minutes.
void BM_OpenWithCache(benchmark::State &state)
{
    const std::string file = benchMp3(int(state.range(0)));
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache/1"));
    ScanThread::Job job = scanJob(cache, file);
    {
        ScanThread::Job first = job;
        first.writeCache = true; // the scanner writes the record
        ScanThread t(first);
        t.start();
        t.wait();
    }
    for (auto _ : state) {
        auto play = audio::openDecodeStream(file);
        auto scan = audio::openDecodeStream(file);
        ScanThread t(job);
        t.start();
        t.wait();
        if (!t.fromCache()) {
            state.SkipWithError("the cache was not used");
            return;
        }
        WaveformViewModel model;
        WaveformRenderer renderer;
        renderer.setSize(kW, kH, 1.0);
        model.setFile(job.frameCount, job.info.channels);
        model.setWidth(kW, renderer.renderColumns());
        model.setPeaks(t.takeResult());
        model.buildView(false, scan.get());
        renderer.renderOverview(model, scan.get());
        WaveformRenderer::FrameInputs in;
        in.streamLength = job.streamLength;
        in.rate = job.info.rate;
        in.channels = job.info.channels;
        renderer.composeFrame(model, in);
        benchmark::DoNotOptimize(renderer.waveBuffer().constBits());
    }
}
BENCHMARK(BM_OpenWithCache)->Arg(4)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parts of the above: reading and checking the cache record alone, and one decoder
// open.
void BM_CacheLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache/1"));
    ScanThread::Job job = scanJob(cache);
    {
        ScanThread::Job first = job;
        first.writeCache = true; // the scanner writes the record
        ScanThread t(first);
        t.start();
        t.wait();
    }
    for (auto _ : state) {
        auto peaks = peakcache::load(cache, job.streamLength, job.info.bytesPerFrame());
        benchmark::DoNotOptimize(peaks);
    }
}
BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMillisecond);

void BM_DecoderOpen(benchmark::State &state)
{
    for (auto _ : state) {
        auto stream = audio::openDecodeStream(scanFile());
        benchmark::DoNotOptimize(stream.get());
    }
}
BENCHMARK(BM_DecoderOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts for the line texts need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
